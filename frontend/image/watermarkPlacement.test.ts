import { watermarkPlacement } from "./watermarkPlacement";

describe("watermarkPlacement", () => {
  // A 1000 × 500 image shown at 400 × 200 (scale 0.4), font size 50: the margin is 50 image
  // pixels, 20 in the preview, and the text 20 px high.
  test.each([
    ["top-left", 20, 20, 0, 0],
    ["top-right", 380, 20, -100, 0],
    ["center", 200, 100, -50, -50],
    ["bottom-left", 20, 180, 0, -100],
    ["bottom-right", 380, 180, -100, -100],
  ] as const)("%s anchors at (%d, %d) shifted by (%d %, %d %)", (position, left, top, shiftX, shiftY) => {
    const place = watermarkPlacement(position, 50, { width: 1000, height: 500 }, { width: 400, height: 200 });
    expect(place.left).toBeCloseTo(left);
    expect(place.top).toBeCloseTo(top);
    expect([place.shiftX, place.shiftY]).toEqual([shiftX, shiftY]);
    expect(place.fontSize).toBeCloseTo(20);
    expect(place.strokeWidth).toBeCloseTo(0.8);
  });

  test("an image shown at its own size keeps the worker's pixels", () => {
    expect(watermarkPlacement("bottom-right", 48, { width: 300, height: 200 }, { width: 300, height: 200 })).toEqual({
      left: 252,
      top: 152,
      fontSize: 48,
      strokeWidth: 2,
      shiftX: -100,
      shiftY: -100,
    });
  });

  test("a font larger than the image still anchors at its size from the edges, as drawn", () => {
    const place = watermarkPlacement("top-right", 200, { width: 100, height: 100 }, { width: 100, height: 100 });
    expect([place.left, place.top]).toEqual([-100, 200]);
  });
});
