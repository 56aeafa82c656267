// In-page notifications of the start-up: the ready notification (the root layout has
// rendered) and the start-up result notification. Their event names are drawn afresh at
// each page load so nothing else on the page can fake them.

export type StartupResult = string | undefined;

export type StartupResultDetail =
  | { status: "fulfilled"; value: StartupResult }
  | { status: "rejected"; reason: unknown };

function randomEventName(): string {
  const alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  let suffix = "";
  for (let i = 0; i < 9; i++) suffix += alphabet[Math.floor(Math.random() * alphabet.length)];
  return `hollowmere-event-${suffix}`;
}

interface StartupNotifications {
  readyEvent: string;
  resultEvent: string;
  ready: Promise<void>;
  isReady: boolean;
  settledResult: StartupResultDetail | undefined;
}

let state: StartupNotifications = createState();

function createState(): StartupNotifications {
  const readyEvent = randomEventName();
  const next: StartupNotifications = {
    readyEvent,
    resultEvent: randomEventName(),
    ready: Promise.resolve(),
    isReady: false,
    settledResult: undefined,
  };
  next.ready = new Promise<void>((resolve) => {
    window.addEventListener(
      readyEvent,
      () => {
        next.isReady = true;
        resolve();
      },
      { once: true },
    );
  });
  return next;
}

// Fulfils the ready flag; the theme provider calls this on its first render.
export function notifyReady(): void {
  if (!state.isReady) window.dispatchEvent(new CustomEvent(state.readyEvent));
}

export function waitForReady(): Promise<void> {
  return state.ready;
}

export function notifyStartupResult(detail: StartupResultDetail): void {
  state.settledResult = detail;
  window.dispatchEvent(new CustomEvent(state.resultEvent, { detail }));
}

// Waits for the start-up result notification. A result that was already announced is
// taken at once: a later navigation must not wait for a notification that has gone by.
export function waitForStartupResult(): Promise<StartupResult> {
  const settle = (detail: StartupResultDetail): StartupResult => {
    if (detail.status === "fulfilled") return detail.value;
    throw detail.reason;
  };
  const known = state.settledResult;
  if (known) return Promise.resolve().then(() => settle(known));
  const eventName = state.resultEvent;
  return new Promise<StartupResult>((resolve, reject) => {
    window.addEventListener(
      eventName,
      (event) => {
        try {
          resolve(settle((event as CustomEvent<StartupResultDetail>).detail));
        } catch (error) {
          reject(error);
        }
      },
      { once: true },
    );
  });
}

export function resetStartupNotificationsForTests(): void {
  state = createState();
}
