// Every save announces the name the host really wrote; the page's one saved notice
// (SavedNoticeHost) shows the latest.
type Listener = (savedName: string) => void;

const listeners = new Set<Listener>();

export function announceSaved(savedName: string): void {
  for (const listener of listeners) listener(savedName);
}

export function onSaved(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
