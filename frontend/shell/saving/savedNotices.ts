// Every save announces the name the host really wrote; the page's one saved notice
// (SavedNoticeHost) shows the latest. Saves made inside `savingTogether` (a batch) are
// announced once, together, when it ends. The workspace offers the notice a place of its own
// (`setNoticeSlot`), away from every tool's buttons.
type Listener = (savedNames: readonly string[]) => void;

const listeners = new Set<Listener>();
let together: string[] | null = null;
let togetherDepth = 0;

function notify(savedNames: readonly string[]): void {
  for (const listener of listeners) listener(savedNames);
}

export function announceSaved(savedName: string): void {
  if (together) together.push(savedName);
  else notify([savedName]);
}

// Runs work whose saves belong together: they are announced as one, after it, whether it
// succeeds or fails part way (the files saved until then are named).
export async function savingTogether<T>(work: () => Promise<T>): Promise<T> {
  together ??= [];
  togetherDepth += 1;
  try {
    return await work();
  } finally {
    togetherDepth = Math.max(0, togetherDepth - 1);
    if (togetherDepth === 0) {
      const saved = together ?? [];
      together = null;
      if (saved.length > 0) notify(saved);
    }
  }
}

// Forgets a run together that never ended (between tests).
export function endSavingTogether(): void {
  together = null;
  togetherDepth = 0;
}

export function onSaved(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

type SlotListener = (slot: HTMLElement | null) => void;
const slotListeners = new Set<SlotListener>();
let slot: HTMLElement | null = null;

// The element the notice is drawn in while it exists (null: a corner of the window).
export function setNoticeSlot(element: HTMLElement | null): void {
  if (element === slot) return;
  slot = element;
  for (const listener of slotListeners) listener(slot);
}

export function onNoticeSlot(listener: SlotListener): () => void {
  slotListeners.add(listener);
  listener(slot);
  return () => void slotListeners.delete(listener);
}
