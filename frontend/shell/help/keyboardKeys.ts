// The keys the page answers, by where they work; the keyboard overview lists them.
export interface KeyRow {
  keys: string[][]; // alternatives, each a chord of keys pressed together
  action: string;
}

export interface KeyGroup {
  title: string;
  rows: KeyRow[];
}

export const KEY_GROUPS: KeyGroup[] = [
  {
    title: "Everywhere",
    rows: [
      { keys: [["F1"], ["Ctrl", "?"]], action: "Show this overview of the keys" },
      { keys: [["Tab"], ["Shift", "Tab"]], action: "Move to the next or the previous control" },
      { keys: [["Enter"], ["Space"]], action: "Press the button that has focus" },
      { keys: [["Esc"]], action: "Close the open dialog" },
    ],
  },
  {
    title: "Format and resize",
    rows: [{ keys: [["Enter"]], action: "Convert, in the width or height field" }],
  },
  {
    title: "Crop",
    rows: [
      { keys: [["←"], ["→"], ["↑"], ["↓"]], action: "Move the crop area by a pixel, or the corner that has focus" },
      { keys: [["Shift", "←"]], action: "Move by ten pixels (with any arrow)" },
    ],
  },
  {
    title: "Remove password",
    rows: [{ keys: [["Enter"]], action: "Unlock, in the password field" }],
  },
];
