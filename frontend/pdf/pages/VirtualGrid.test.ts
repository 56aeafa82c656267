import { describe, expect, it } from "vitest";
import { gapAt } from "./VirtualGrid";

// 4 columns of 100 × 150 cells, 10 apart: columns start every 110, rows every 160.
const layout = { columns: 4, cellWidth: 100, cellHeight: 150, gap: 10 };

describe("gapAt", () => {
  it.each([
    ["the start of the first row", 3, 20, 10, { row: 0, column: 0, index: 0 }],
    ["between the first two cells", 100, 20, 10, { row: 0, column: 1, index: 1 }],
    ["the right half of a cell, before the next", 170, 20, 10, { row: 0, column: 2, index: 2 }],
    ["the end of a full row", 430, 20, 10, { row: 0, column: 4, index: 4 }],
    ["the second row", 5, 170, 10, { row: 1, column: 0, index: 4 }],
    ["past the end of a short last row", 400, 330, 10, { row: 2, column: 2, index: 10 }],
    ["below every row", 0, 5000, 10, { row: 2, column: 0, index: 8 }],
    ["above and left of the grid", -50, -50, 10, { row: 0, column: 0, index: 0 }],
  ])("finds the gap at %s", (_, x, y, count, expected) => {
    expect(gapAt(layout, count, x, y)).toEqual(expected);
  });
});
