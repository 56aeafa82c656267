// Which help window is open: the keyboard overview (F1 or Ctrl+?) or About. Either can be
// opened from anywhere in the page; HelpHost shows it.
export type HelpDialog = "keys" | "about";

type Listener = (open: HelpDialog | null) => void;

let open: HelpDialog | null = null;
const listeners = new Set<Listener>();

export function openHelp(which: HelpDialog): void {
  open = which;
  for (const listener of listeners) listener(open);
}

export function closeHelp(): void {
  open = null;
  for (const listener of listeners) listener(open);
}

export function onHelp(listener: Listener): () => void {
  listeners.add(listener);
  listener(open);
  return () => listeners.delete(listener);
}

// F1 alone, or Ctrl with "?" (Shift and the "/" key on most layouts).
export function isHelpShortcut(event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "metaKey" | "shiftKey">): boolean {
  if (event.altKey || event.metaKey) return false;
  if (event.key === "F1") return !event.ctrlKey && !event.shiftKey;
  return event.ctrlKey && (event.key === "?" || (event.shiftKey && event.code === "Slash"));
}
