// The page's one way to tell the user something that needs an answer: `showAlert(text)` queues
// the text for the in-page message dialog (AlertDialogHost) and resolves once it is closed.
// The web view's own alert is never used: it is drawn by the toolkit, titled with the page's
// address and light on the dark app.
type Listener = (queue: readonly string[]) => void;

interface Pending {
  text: string;
  closed: () => void;
}

let queue: Pending[] = [];
const listeners = new Set<Listener>();
const shownListeners = new Set<(text: string) => void>();

function notify(): void {
  const texts = queue.map((pending) => pending.text);
  for (const listener of listeners) listener(texts);
}

// An Enter pressed in a field that leads straight to a message would, once focus is on OK,
// end with its keypress there and close the message unseen: that key's default is stopped.
function swallowKeyInProgress(): void {
  const current = (window as { event?: Event }).event;
  if (current instanceof KeyboardEvent && current.type === "keydown") current.preventDefault();
}

export function showAlert(text: string): Promise<void> {
  swallowKeyInProgress();
  return new Promise((resolve) => {
    queue = [...queue, { text, closed: resolve }];
    for (const listener of shownListeners) listener(text);
    notify();
  });
}

// Closes the message shown now; the next one in the queue takes its place.
export function closeAlert(): void {
  const [first, ...rest] = queue;
  if (!first) return;
  queue = rest;
  first.closed();
  notify();
}

// The queued texts, first the one shown, now and after every change.
export function onAlerts(listener: Listener): () => void {
  listeners.add(listener);
  listener(queue.map((pending) => pending.text));
  return () => void listeners.delete(listener);
}

// Every text given to showAlert, as it is given (tests and the test-mode log).
export function onAlertShown(listener: (text: string) => void): () => void {
  shownListeners.add(listener);
  return () => void shownListeners.delete(listener);
}

// Drops every queued message without an answer (between tests).
export function clearAlerts(): void {
  const dropped = queue;
  queue = [];
  for (const pending of dropped) pending.closed();
  notify();
}
