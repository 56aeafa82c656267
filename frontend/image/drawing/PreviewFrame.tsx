// The muted, rounded box a drawing tool shows its preview in, with its loading and
// unavailable states. The children draw the ready image.
import type { ReactNode } from "react";
import type { ImagePreview } from "../preview/useImagePreview";
import { ImageOffIcon } from "./drawingIcons";

export interface PreviewFrameProps {
  preview: ImagePreview;
  children: (ready: Extract<ImagePreview, { status: "ready" }>) => ReactNode;
}

export function PreviewFrame({ preview, children }: PreviewFrameProps) {
  if (preview.status === "ready") return <>{children(preview)}</>;
  return (
    <div className="draw-tool__preview draw-tool__preview--empty">
      {preview.status === "loading" ? (
        <>
          <span className="spinner" aria-hidden="true" />
          <span className="draw-tool__preview-note">Loading preview...</span>
        </>
      ) : (
        <>
          <ImageOffIcon size={28} />
          <span className="draw-tool__preview-note">No preview for this image</span>
        </>
      )}
    </div>
  );
}

