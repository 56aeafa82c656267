import { describe, expect, it } from "vitest";
import {
  choose,
  clickPage,
  deleteSelection,
  duplicateSelection,
  initialState,
  insertPages,
  moveFocus,
  moveSelectionBy,
  moveSelectionTo,
  planOf,
  redo,
  rotateSelection,
  toggleFocused,
  undo,
  type OrganiserState,
} from "./organiserState";

const plan = (state: OrganiserState) => planOf(state.pages);
const selectedPlaces = (state: OrganiserState) =>
  state.pages.flatMap((p, i) => (state.selected.has(p.id) ? [i + 1] : []));
// Selects pages by their places (from 1) with Ctrl-clicks.
function withSelected(state: OrganiserState, ...places: number[]): OrganiserState {
  return places.reduce((s, place) => clickPage(s, s.pages[place - 1].id, "toggle"), state);
}

describe("organiser selection", () => {
  it("selects by click, Ctrl-click and Shift-click from the anchor", () => {
    let s = initialState(8);
    s = clickPage(s, s.pages[2].id, "only");
    expect(selectedPlaces(s)).toEqual([3]);
    s = clickPage(s, s.pages[5].id, "range");
    expect(selectedPlaces(s)).toEqual([3, 4, 5, 6]);
    s = clickPage(s, s.pages[0].id, "range");
    expect(selectedPlaces(s)).toEqual([1, 2, 3]);
    s = clickPage(s, s.pages[1].id, "toggle");
    expect(selectedPlaces(s)).toEqual([1, 3]);
    s = clickPage(s, s.pages[6].id, "toggle");
    expect(selectedPlaces(s)).toEqual([1, 3, 7]);
    s = clickPage(s, s.pages[4].id, "only");
    expect(selectedPlaces(s)).toEqual([5]);
  });

  it.each([
    ["all", [1, 2, 3, 4, 5]],
    ["odd", [1, 3, 5]],
    ["even", [2, 4]],
    ["none", []],
  ] as const)("chooses %s by the places shown", (choice, places) => {
    // Moved pages count by where they stand now.
    const moved = moveSelectionTo(withSelected(initialState(5), 5), 0);
    expect(selectedPlaces(choose(moved, choice))).toEqual(places);
  });

  it("moves the focus with arrows, toggles with Space and extends with Shift", () => {
    let s = initialState(10);
    s = moveFocus(s, 1, false);
    s = moveFocus(s, 4, false);
    expect(s.focus).toBe(s.pages[5].id);
    expect(selectedPlaces(s)).toEqual([]);
    s = toggleFocused(s);
    expect(selectedPlaces(s)).toEqual([6]);
    s = moveFocus(s, 1, true);
    s = moveFocus(s, 1, true);
    expect(selectedPlaces(s)).toEqual([6, 7, 8]);
    s = moveFocus(s, -4, true);
    expect(selectedPlaces(s)).toEqual([4, 5, 6]);
    // Stops at the ends.
    s = moveFocus(s, -100, false);
    expect(s.focus).toBe(s.pages[0].id);
    s = moveFocus(s, 100, false);
    expect(s.focus).toBe(s.pages[9].id);
  });
});

describe("organiser changes", () => {
  it.each([
    ["to the front", [3, 4], 0, "0:3,0:4,0:1,0:2,0:5,0:6"],
    ["to the end", [1, 3], 6, "0:2,0:4,0:5,0:6,0:1,0:3"],
    ["into the middle", [1, 6], 3, "0:2,0:3,0:1,0:6,0:4,0:5"],
    ["onto itself", [2, 3], 2, "0:1,0:2,0:3,0:4,0:5,0:6"],
  ])("drops the selection %s", (_, places, gap, expected) => {
    const s = moveSelectionTo(withSelected(initialState(6), ...places), gap);
    expect(plan(s)).toBe(expected);
    expect(selectedPlaces(s).length).toBe(places.length);
  });

  it("steps the selection with Alt+arrows and stops a block at the ends", () => {
    let s = withSelected(initialState(5), 2, 4);
    s = moveSelectionBy(s, -1);
    expect(plan(s)).toBe("0:2,0:1,0:4,0:3,0:5");
    s = moveSelectionBy(s, -1);
    expect(plan(s)).toBe("0:2,0:4,0:1,0:3,0:5");
    s = moveSelectionBy(s, -3);
    expect(plan(s)).toBe("0:2,0:4,0:1,0:3,0:5");
    s = moveSelectionBy(s, 3);
    expect(plan(s)).toBe("0:1,0:3,0:5,0:2,0:4");
    expect(s.past).toHaveLength(3);
  });

  it("turns the selection both ways, around the full circle", () => {
    let s = withSelected(initialState(3), 2);
    s = rotateSelection(s, 90);
    expect(plan(s)).toBe("0:1,0:2:90,0:3");
    s = rotateSelection(s, -90);
    s = rotateSelection(s, -90);
    expect(plan(s)).toBe("0:1,0:2:270,0:3");
    s = rotateSelection(rotateSelection(s, 90), 90);
    expect(plan(s)).toBe("0:1,0:2:90,0:3");
  });

  it("deletes the selection and focuses the page after it", () => {
    const s = deleteSelection(withSelected(initialState(5), 2, 3));
    expect(plan(s)).toBe("0:1,0:4,0:5");
    expect(s.selected.size).toBe(0);
    expect(s.focus).toBe(s.pages[1].id);
    expect(plan(deleteSelection(choose(s, "all")))).toBe("");
    // Undo brings the pages back selected, as they were when deleted.
    expect(selectedPlaces(undo(s))).toEqual([2, 3]);
  });

  it("duplicates each selected page right after itself and selects the copies", () => {
    const s = duplicateSelection(withSelected(initialState(3), 1, 3));
    expect(plan(rotateSelection(s, 90))).toBe("0:1,0:1:90,0:2,0:3,0:3:90");
    expect(new Set(s.pages.map((p) => p.id)).size).toBe(5);
  });

  it("inserts another PDF's pages at a gap, clamped to the ends", () => {
    let s = insertPages(initialState(3), 1, 2, 1);
    expect(plan(s)).toBe("0:1,1:1,1:2,0:2,0:3");
    expect(selectedPlaces(s)).toEqual([2, 3]);
    s = insertPages(s, 2, 1, 99);
    expect(plan(s)).toBe("0:1,1:1,1:2,0:2,0:3,2:1");
  });

  it("undoes and redoes every change; a new change drops the redo steps", () => {
    const steps: ((s: OrganiserState) => OrganiserState)[] = [
      (s) => rotateSelection(withSelected(s, 1), 90),
      (s) => moveSelectionTo(s, 4),
      (s) => duplicateSelection(s),
      (s) => deleteSelection(choose(s, "odd")),
      (s) => insertPages(s, 1, 2, 0),
    ];
    const states = [initialState(4)];
    for (const step of steps) states.push(step(states[states.length - 1]));
    let s = states[states.length - 1];
    for (let i = states.length - 2; i >= 0; i--) {
      s = undo(s);
      expect(plan(s)).toBe(plan(states[i]));
    }
    expect(undo(s)).toBe(s);
    for (let i = 1; i < states.length; i++) {
      s = redo(s);
      expect(plan(s)).toBe(plan(states[i]));
    }
    expect(redo(s)).toBe(s);
    s = rotateSelection(choose(undo(undo(s)), "all"), -90);
    expect(s.future).toEqual([]);
  });

  it("records no step for a change that changes nothing", () => {
    const s = initialState(3);
    for (const next of [moveSelectionTo(s, 1), moveSelectionBy(s, 1), rotateSelection(s, 90), deleteSelection(s), duplicateSelection(s)])
      expect(next).toBe(s);
  });
});
