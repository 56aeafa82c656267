// Where and how large the worker draws the watermark text, scaled to the preview. The worker
// (core/raster/watermark_image.cpp) anchors the text at the font size's distance from the
// edges, or at the centre, and aligns its em box to that point: left/centre/right across,
// top/middle/bottom down. The text is bold and outlined with a 2-pixel line.
export type WatermarkPosition = "top-left" | "center" | "top-right" | "bottom-left" | "bottom-right";

export interface Size {
  width: number;
  height: number;
}

export interface WatermarkPlacement {
  // The anchor point and sizes in preview pixels.
  left: number;
  top: number;
  fontSize: number;
  strokeWidth: number;
  // How far the text box is shifted from the anchor, in % of its own width and height.
  shiftX: 0 | -50 | -100;
  shiftY: 0 | -50 | -100;
}

const STROKE_WIDTH = 2;

export function watermarkPlacement(
  position: WatermarkPosition,
  fontSize: number,
  image: Size,
  shown: Size,
): WatermarkPlacement {
  const sx = shown.width / image.width;
  const sy = shown.height / image.height;
  const m = fontSize;
  const anchors: Record<WatermarkPosition, [number, number, 0 | -50 | -100, 0 | -50 | -100]> = {
    center: [image.width / 2, image.height / 2, -50, -50],
    "top-left": [m, m, 0, 0],
    "top-right": [image.width - m, m, -100, 0],
    "bottom-left": [m, image.height - m, 0, -100],
    "bottom-right": [image.width - m, image.height - m, -100, -100],
  };
  const [x, y, shiftX, shiftY] = anchors[position];
  return { left: x * sx, top: y * sy, fontSize: fontSize * sx, strokeWidth: STROKE_WIDTH * sx, shiftX, shiftY };
}
