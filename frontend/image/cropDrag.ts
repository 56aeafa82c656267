// The crop rectangle and how a drag changes it, in pixels of the image at its natural size.
// Fractions are kept while editing; the worker drops them when it makes the output.

export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ImageSize {
  width: number;
  height: number;
}

// "nw", "ne", "sw", "se" drag a corner (the opposite one stays put); "move" the whole frame.
export type CropHandle = "nw" | "ne" | "sw" | "se" | "move";

export const MIN_CROP_SIZE = 50;

// The centred 80 %.
export function defaultCropRect({ width, height }: ImageSize): CropRect {
  return { x: 0.1 * width, y: 0.1 * height, width: 0.8 * width, height: 0.8 * height };
}

// The rectangle after a pointer move to image point (px, py). A corner stops at the minimum
// size and at the image's edges; where the image is smaller than the minimum, the edges win.
// A move puts the rectangle's centre under the pointer, kept inside the image.
export function dragCrop(rect: CropRect, handle: CropHandle, px: number, py: number, image: ImageSize): CropRect {
  const { x, y, width, height } = rect;
  const W = image.width;
  const H = image.height;
  const min = MIN_CROP_SIZE;
  const leftEdge = () => Math.max(0, Math.min(px, x + width - min));
  const topEdge = () => Math.max(0, Math.min(py, y + height - min));
  const rightWidth = () => Math.min(W - x, Math.max(min, px - x));
  const bottomHeight = () => Math.min(H - y, Math.max(min, py - y));

  switch (handle) {
    case "nw": {
      const nx = leftEdge();
      const ny = topEdge();
      return { x: nx, y: ny, width: width + x - nx, height: height + y - ny };
    }
    case "ne": {
      const ny = topEdge();
      return { x, y: ny, width: rightWidth(), height: height + y - ny };
    }
    case "sw": {
      const nx = leftEdge();
      return { x: nx, y, width: width + x - nx, height: bottomHeight() };
    }
    case "se":
      return { x, y, width: rightWidth(), height: bottomHeight() };
    case "move":
      return {
        x: Math.max(0, Math.min(W - width, px - width / 2)),
        y: Math.max(0, Math.min(H - height, py - height / 2)),
        width,
        height,
      };
  }
}

// The rectangle moved by (dx, dy) image pixels, kept inside the image (the arrow keys).
export function nudgeCrop(rect: CropRect, dx: number, dy: number, image: ImageSize): CropRect {
  return {
    ...rect,
    x: Math.max(0, Math.min(image.width - rect.width, rect.x + dx)),
    y: Math.max(0, Math.min(image.height - rect.height, rect.y + dy)),
  };
}

// The rectangle with one corner moved by (dx, dy) image pixels, by the same rules as a drag
// of that corner (the arrow keys on a focused corner).
export function nudgeCorner(
  rect: CropRect,
  corner: Exclude<CropHandle, "move">,
  dx: number,
  dy: number,
  image: ImageSize,
): CropRect {
  const px = (corner === "nw" || corner === "sw" ? rect.x : rect.x + rect.width) + dx;
  const py = (corner === "nw" || corner === "ne" ? rect.y : rect.y + rect.height) + dy;
  return dragCrop(rect, corner, px, py, image);
}
