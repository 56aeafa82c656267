import { defaultCropRect, dragCrop, MIN_CROP_SIZE, nudgeCrop, type CropHandle, type CropRect } from "./cropDrag";

const image = { width: 1000, height: 500 };
// The default rectangle of a 1000 × 500 image.
const start: CropRect = { x: 100, y: 50, width: 800, height: 400 };

describe("defaultCropRect", () => {
  test("is the centred 80 %", () => {
    expect(defaultCropRect(image)).toEqual(start);
  });
});

describe("dragCrop", () => {
  const cases: { name: string; handle: CropHandle; to: [number, number]; rect?: CropRect; size?: typeof image; want: CropRect }[] = [
    // Each corner follows the pointer and keeps the opposite corner fixed.
    { name: "nw inside", handle: "nw", to: [200, 100], want: { x: 200, y: 100, width: 700, height: 350 } },
    { name: "ne inside", handle: "ne", to: [950, 20], want: { x: 100, y: 20, width: 850, height: 430 } },
    { name: "sw inside", handle: "sw", to: [40, 480], want: { x: 40, y: 50, width: 860, height: 430 } },
    { name: "se inside", handle: "se", to: [700, 300], want: { x: 100, y: 50, width: 600, height: 250 } },
    { name: "fractions are kept", handle: "se", to: [899.6, 449.4], want: { x: 100, y: 50, width: 799.6, height: 399.4 } },

    // Beyond the image: every corner stops at the edges.
    { name: "nw beyond the image", handle: "nw", to: [-300, -80], want: { x: 0, y: 0, width: 900, height: 450 } },
    { name: "ne beyond the image", handle: "ne", to: [5000, -80], want: { x: 100, y: 0, width: 900, height: 450 } },
    { name: "sw beyond the image", handle: "sw", to: [-300, 5000], want: { x: 0, y: 50, width: 900, height: 450 } },
    { name: "se beyond the image", handle: "se", to: [5000, 5000], want: { x: 100, y: 50, width: 900, height: 450 } },

    // Past the opposite corner: every corner stops at the minimum.
    { name: "nw past se", handle: "nw", to: [990, 490], want: { x: 850, y: 400, width: 50, height: 50 } },
    { name: "ne past sw", handle: "ne", to: [0, 490], want: { x: 100, y: 400, width: 50, height: 50 } },
    { name: "sw past ne", handle: "sw", to: [990, 0], want: { x: 850, y: 50, width: 50, height: 50 } },
    { name: "se up and left past nw", handle: "se", to: [0, 0], want: { x: 100, y: 50, width: 50, height: 50 } },

    // Where the image is smaller than the minimum, the edges win.
    {
      name: "se in a 30 × 40 image",
      handle: "se",
      to: [5, 5],
      rect: { x: 3, y: 4, width: 24, height: 32 },
      size: { width: 30, height: 40 },
      want: { x: 3, y: 4, width: 27, height: 36 },
    },
    {
      name: "nw in a 30 × 40 image",
      handle: "nw",
      to: [25, 35],
      rect: { x: 3, y: 4, width: 24, height: 32 },
      size: { width: 30, height: 40 },
      want: { x: 0, y: 0, width: 27, height: 36 },
    },
    {
      name: "ne in an image 20 px high",
      handle: "ne",
      to: [10, 18],
      rect: { x: 20, y: 2, width: 160, height: 16 },
      size: { width: 200, height: 20 },
      want: { x: 20, y: 0, width: 50, height: 18 },
    },
    {
      name: "sw in an image 20 px high",
      handle: "sw",
      to: [100, -5],
      rect: { x: 20, y: 2, width: 160, height: 16 },
      size: { width: 200, height: 20 },
      want: { x: 100, y: 2, width: 80, height: 18 },
    },

    // A move puts the centre under the pointer and pins the rectangle at the edges.
    { name: "move inside", handle: "move", to: [500, 250], rect: { x: 0, y: 0, width: 200, height: 100 }, want: { x: 400, y: 200, width: 200, height: 100 } },
    { name: "move to the top-left corner", handle: "move", to: [-50, -50], want: { x: 0, y: 0, width: 800, height: 400 } },
    { name: "move to the bottom-right corner", handle: "move", to: [2000, 2000], want: { x: 200, y: 100, width: 800, height: 400 } },
    { name: "move along the left edge", handle: "move", to: [10, 260], rect: { x: 300, y: 100, width: 200, height: 100 }, want: { x: 0, y: 210, width: 200, height: 100 } },
  ];

  test.each(cases)("$name", ({ handle, to, rect = start, size = image, want }) => {
    const got = dragCrop(rect, handle, to[0], to[1], size);
    expect(got.x).toBeCloseTo(want.x, 9);
    expect(got.y).toBeCloseTo(want.y, 9);
    expect(got.width).toBeCloseTo(want.width, 9);
    expect(got.height).toBeCloseTo(want.height, 9);
  });

  test("a corner drag never leaves the image nor goes under the minimum where it fits", () => {
    const handles: CropHandle[] = ["nw", "ne", "sw", "se"];
    let rect = start;
    for (let i = 0; i < 400; i++) {
      const handle = handles[i % 4];
      rect = dragCrop(rect, handle, ((i * 7919) % 1600) - 300, ((i * 104729) % 900) - 200, image);
      expect(rect.x).toBeGreaterThanOrEqual(0);
      expect(rect.y).toBeGreaterThanOrEqual(0);
      expect(rect.x + rect.width).toBeLessThanOrEqual(image.width + 1e-9);
      expect(rect.y + rect.height).toBeLessThanOrEqual(image.height + 1e-9);
      expect(rect.width).toBeGreaterThanOrEqual(MIN_CROP_SIZE - 1e-9);
      expect(rect.height).toBeGreaterThanOrEqual(MIN_CROP_SIZE - 1e-9);
    }
  });
});

describe("nudgeCrop", () => {
  test.each([
    { by: [-1, 0], want: { x: 99, y: 50 } },
    { by: [10, 10], want: { x: 110, y: 60 } },
    { by: [-500, 0], want: { x: 0, y: 50 } },
    { by: [0, 500], want: { x: 100, y: 100 } },
  ])("by $by", ({ by, want }) => {
    expect(nudgeCrop(start, by[0], by[1], image)).toEqual({ ...start, ...want });
  });
});
