// The organiser's document as the user shapes it: a list of pages (each a page of the
// document or of an inserted PDF, with the turn added), the selection, the focused page and
// the undo history. Every change is a pure function of the state, so the view only renders.

export type Turn = 0 | 90 | 180 | 270;

export interface PageItem {
  // Stable across moves, for React keys, selection and focus.
  id: number;
  // 0: the document; 1..: the inserted PDFs, in the order inserted.
  source: number;
  // Counted from 1 in its source.
  page: number;
  turn: Turn;
}

interface Snapshot {
  pages: readonly PageItem[];
  selected: ReadonlySet<number>;
}

export interface OrganiserState {
  pages: readonly PageItem[];
  selected: ReadonlySet<number>;
  // Where Shift-click and Shift+arrows extend from.
  anchor: number | null;
  focus: number | null;
  past: readonly Snapshot[];
  future: readonly Snapshot[];
  nextId: number;
}

// Enough for any session; older steps are let go.
const HISTORY = 200;

export function initialState(pageCount: number): OrganiserState {
  const pages = Array.from({ length: pageCount }, (_, i) => ({ id: i, source: 0, page: i + 1, turn: 0 as Turn }));
  return {
    pages,
    selected: new Set(),
    anchor: null,
    focus: pages.length > 0 ? 0 : null,
    past: [],
    future: [],
    nextId: pageCount,
  };
}

// A change of the pages: the state before it goes on the undo list.
function changed(state: OrganiserState, pages: PageItem[], selected: ReadonlySet<number>, extra: Partial<OrganiserState> = {}): OrganiserState {
  const past = [...state.past, { pages: state.pages, selected: state.selected }].slice(-HISTORY);
  const ids = new Set(pages.map((p) => p.id));
  const focus = state.focus !== null && ids.has(state.focus) ? state.focus : (pages[0]?.id ?? null);
  const anchor = state.anchor !== null && ids.has(state.anchor) ? state.anchor : null;
  return { ...state, pages, selected, focus, anchor, past, future: [], ...extra };
}

function indexOf(state: OrganiserState, id: number | null): number {
  return id === null ? -1 : state.pages.findIndex((p) => p.id === id);
}

function idsBetween(state: OrganiserState, from: number, to: number): Set<number> {
  const [a, b] = from <= to ? [from, to] : [to, from];
  return new Set(state.pages.slice(a, b + 1).map((p) => p.id));
}

export type ClickMode = "only" | "toggle" | "range";

// Click: only this page; Ctrl-click: toggle it; Shift-click: the pages from the anchor to it.
export function clickPage(state: OrganiserState, id: number, mode: ClickMode): OrganiserState {
  if (mode === "toggle") {
    const selected = new Set(state.selected);
    if (selected.has(id)) selected.delete(id);
    else selected.add(id);
    return { ...state, selected, anchor: id, focus: id };
  }
  if (mode === "range" && state.anchor !== null && indexOf(state, state.anchor) >= 0) {
    return { ...state, selected: idsBetween(state, indexOf(state, state.anchor), indexOf(state, id)), focus: id };
  }
  return { ...state, selected: new Set([id]), anchor: id, focus: id };
}

export type Choice = "all" | "odd" | "even" | "none";

// By the places shown (1, 3, 5… are odd), not by the source pages.
export function choose(state: OrganiserState, choice: Choice): OrganiserState {
  const keep = (position: number) =>
    choice === "all" || (choice === "odd" && position % 2 === 1) || (choice === "even" && position % 2 === 0);
  const selected = choice === "none" ? new Set<number>() : new Set(state.pages.filter((_, i) => keep(i + 1)).map((p) => p.id));
  return { ...state, selected, anchor: null };
}

// Arrow keys: the focus moves by `by` places; with `extend` the selection runs from the
// anchor to the new focus.
export function moveFocus(state: OrganiserState, by: number, extend: boolean): OrganiserState {
  if (state.pages.length === 0) return state;
  const from = Math.max(0, indexOf(state, state.focus));
  const to = Math.min(state.pages.length - 1, Math.max(0, from + by));
  const focus = state.pages[to].id;
  if (!extend) return { ...state, focus };
  const anchor = state.anchor !== null && indexOf(state, state.anchor) >= 0 ? state.anchor : state.pages[from].id;
  return { ...state, focus, anchor, selected: idsBetween(state, indexOf(state, anchor), to) };
}

export function toggleFocused(state: OrganiserState): OrganiserState {
  return state.focus === null ? state : clickPage(state, state.focus, "toggle");
}

// Drag and drop: the selected pages, in their order, go to the gap before the page that is
// now at `gap` (0 … pages.length).
export function moveSelectionTo(state: OrganiserState, gap: number): OrganiserState {
  if (state.selected.size === 0) return state;
  const moving = state.pages.filter((p) => state.selected.has(p.id));
  const before = state.pages.slice(0, gap).filter((p) => !state.selected.has(p.id));
  const after = state.pages.slice(gap).filter((p) => !state.selected.has(p.id));
  const pages = [...before, ...moving, ...after];
  if (pages.every((p, i) => p === state.pages[i])) return state;
  return changed(state, pages, state.selected);
}

// Alt+arrows: each selected page steps `by` places, and a block stops at either end.
export function moveSelectionBy(state: OrganiserState, by: number): OrganiserState {
  if (state.selected.size === 0 || by === 0) return state;
  const pages = [...state.pages];
  const isSelected = (p: PageItem) => state.selected.has(p.id);
  for (let step = 0; step < Math.abs(by); step++) {
    if (by < 0) {
      for (let i = 1; i < pages.length; i++)
        if (isSelected(pages[i]) && !isSelected(pages[i - 1])) [pages[i - 1], pages[i]] = [pages[i], pages[i - 1]];
    } else {
      for (let i = pages.length - 2; i >= 0; i--)
        if (isSelected(pages[i]) && !isSelected(pages[i + 1])) [pages[i + 1], pages[i]] = [pages[i], pages[i + 1]];
    }
  }
  if (pages.every((p, i) => p === state.pages[i])) return state;
  return changed(state, pages, state.selected);
}

export function rotateSelection(state: OrganiserState, by: 90 | -90): OrganiserState {
  if (state.selected.size === 0) return state;
  const pages = state.pages.map((p) =>
    state.selected.has(p.id) ? { ...p, turn: ((((p.turn + by) % 360) + 360) % 360) as Turn } : p,
  );
  return changed(state, pages, state.selected);
}

export function deleteSelection(state: OrganiserState): OrganiserState {
  if (state.selected.size === 0) return state;
  const first = state.pages.findIndex((p) => state.selected.has(p.id));
  const pages = state.pages.filter((p) => !state.selected.has(p.id));
  const focus = pages[Math.min(first, pages.length - 1)]?.id ?? null;
  return changed(state, pages, new Set(), { focus, anchor: null });
}

// Each selected page gets a copy right after it; the copies become the selection.
export function duplicateSelection(state: OrganiserState): OrganiserState {
  if (state.selected.size === 0) return state;
  let nextId = state.nextId;
  const copies = new Set<number>();
  const pages = state.pages.flatMap((p) => {
    if (!state.selected.has(p.id)) return [p];
    const copy = { ...p, id: nextId++ };
    copies.add(copy.id);
    return [p, copy];
  });
  return changed(state, pages, copies, { nextId, anchor: null });
}

// The pages of another PDF (source number `source`) at the gap `at`; they become the selection.
export function insertPages(state: OrganiserState, source: number, pageCount: number, at: number): OrganiserState {
  if (pageCount <= 0) return state;
  let nextId = state.nextId;
  const added = Array.from({ length: pageCount }, (_, i) => ({ id: nextId++, source, page: i + 1, turn: 0 as Turn }));
  const gap = Math.max(0, Math.min(at, state.pages.length));
  const pages = [...state.pages.slice(0, gap), ...added, ...state.pages.slice(gap)];
  return changed(state, pages, new Set(added.map((p) => p.id)), { nextId, focus: added[0].id, anchor: null });
}

export function undo(state: OrganiserState): OrganiserState {
  const last = state.past[state.past.length - 1];
  if (!last) return state;
  const ids = new Set(last.pages.map((p) => p.id));
  return {
    ...state,
    pages: last.pages,
    selected: last.selected,
    past: state.past.slice(0, -1),
    future: [{ pages: state.pages, selected: state.selected }, ...state.future],
    focus: state.focus !== null && ids.has(state.focus) ? state.focus : (last.pages[0]?.id ?? null),
    anchor: state.anchor !== null && ids.has(state.anchor) ? state.anchor : null,
  };
}

export function redo(state: OrganiserState): OrganiserState {
  const [next, ...rest] = state.future;
  if (!next) return state;
  const ids = new Set(next.pages.map((p) => p.id));
  return {
    ...state,
    pages: next.pages,
    selected: next.selected,
    past: [...state.past, { pages: state.pages, selected: state.selected }],
    future: rest,
    focus: state.focus !== null && ids.has(state.focus) ? state.focus : (next.pages[0]?.id ?? null),
    anchor: state.anchor !== null && ids.has(state.anchor) ? state.anchor : null,
  };
}

// The worker's plan: "f:p" or "f:p:r" per page, in order.
export function planOf(pages: readonly PageItem[]): string {
  return pages.map((p) => (p.turn === 0 ? `${p.source}:${p.page}` : `${p.source}:${p.page}:${p.turn}`)).join(",");
}

export function selectedPages(state: OrganiserState): PageItem[] {
  return state.pages.filter((p) => state.selected.has(p.id));
}

// Whether the list differs from the document as it was opened.
export function isEdited(state: OrganiserState): boolean {
  return state.past.length > 0;
}
