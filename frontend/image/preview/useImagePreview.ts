// A preview of any accepted image for the drawing tools. The web view decodes the file
// itself where it can; for the formats it cannot (HEIC, TIFF, PSD, ...) the host's worker
// makes a small rendition ("plugin:imaging|preview") that is read back into the page.
// Object URLs are revoked and host outputs released when the view goes away.
import { useEffect, useState } from "react";
import { previewImage } from "../../shell/generated/imageCommands";
import { readOutput, releaseOutputs } from "../../shell/processing/runProcessing";
import type { HostOutput } from "../../shell/saving/saveOutput";

export interface PreviewSize {
  width: number;
  height: number;
}

export type ImagePreview =
  | { status: "loading" }
  | ({ status: "ready"; src: string; rendition: "original" | "host" } & PreviewSize)
  | { status: "failed"; error: unknown };

// Large enough for a crisp preview and the crop area at full panel width.
export const PREVIEW_MAX_SIDE = 1600;

// Decodes an image URL in the page; rejects when the web view cannot show it.
export async function decodeInPage(src: string): Promise<PreviewSize> {
  const image = new Image();
  image.src = src;
  await image.decode();
  if (!(image.naturalWidth > 0 && image.naturalHeight > 0)) throw new Error("Failed to load image");
  return { width: image.naturalWidth, height: image.naturalHeight };
}

async function hostRendition(file: File, isLive: () => boolean): Promise<Blob | null> {
  let outputs: HostOutput[] = [];
  try {
    const reply = await previewImage(file, { maxWidth: PREVIEW_MAX_SIDE, maxHeight: PREVIEW_MAX_SIDE });
    outputs = reply.outputs;
    const [output] = outputs;
    if (!output) throw new Error("The worker produced no preview");
    if (!isLive()) return null;
    return await readOutput(output);
  } finally {
    void releaseOutputs(outputs);
  }
}

export function useImagePreview(file: File): ImagePreview {
  const [state, setState] = useState<{ file: File; preview: ImagePreview }>({
    file,
    preview: { status: "loading" },
  });

  useEffect(() => {
    let live = true;
    const urls: string[] = [];
    const isLive = () => live;
    const urlFor = (blob: Blob) => {
      const url = URL.createObjectURL(blob);
      urls.push(url);
      return url;
    };
    const show = (preview: ImagePreview) => {
      if (live) setState({ file, preview });
    };

    void (async () => {
      const original = urlFor(file);
      try {
        show({ status: "ready", src: original, rendition: "original", ...(await decodeInPage(original)) });
        return;
      } catch {
        // Not a format the web view decodes: the host makes a rendition.
        URL.revokeObjectURL(original);
      }
      try {
        const blob = await hostRendition(file, isLive);
        if (!blob || !live) return;
        const src = urlFor(blob);
        show({ status: "ready", src, rendition: "host", ...(await decodeInPage(src)) });
      } catch (error) {
        console.warn("Preview error:", error);
        show({ status: "failed", error });
      }
    })();

    return () => {
      live = false;
      for (const url of urls) URL.revokeObjectURL(url);
    };
  }, [file]);

  return state.file === file ? state.preview : { status: "loading" };
}
