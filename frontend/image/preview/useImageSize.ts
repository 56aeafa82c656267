// The natural size of an image as the host's worker reads it (orientation applied), which is
// the size its drawing operations work in — for every accepted format, HEIC and TIFF
// included, and also where the web view would size an image differently (an SVG).
import { useEffect, useState } from "react";
import { probeImage } from "../../shell/generated/imageCommands";
import type { PreviewSize } from "./useImagePreview";

export type ImageSizeState =
  | { status: "loading" }
  | ({ status: "ready" } & PreviewSize)
  | { status: "failed"; error: unknown };

export async function probeImageSize(file: File): Promise<PreviewSize> {
  const { result } = await probeImage(file);
  const width = Number(result?.width);
  const height = Number(result?.height);
  if (!(width > 0 && height > 0)) throw new Error("Failed to load image");
  return { width, height };
}

export function useImageSize(file: File): ImageSizeState {
  const [state, setState] = useState<{ file: File; size: ImageSizeState }>({
    file,
    size: { status: "loading" },
  });

  useEffect(() => {
    let live = true;
    probeImageSize(file).then(
      (size) => live && setState({ file, size: { status: "ready", ...size } }),
      (error: unknown) => {
        console.warn("Image size error:", error);
        if (live) setState({ file, size: { status: "failed", error } });
      },
    );
    return () => {
      live = false;
    };
  }, [file]);

  return state.file === file ? state.size : { status: "loading" };
}
