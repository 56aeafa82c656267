// The muted, rounded box a drawing tool shows its preview in, with its loading and
// unavailable states. The children draw the ready image.
import type { CSSProperties, ReactNode } from "react";
import { failureReason } from "../../shell/processing/failureText";
import type { ImagePreview } from "../preview/useImagePreview";
import { ImageOffIcon } from "./drawingIcons";
import { fitWithin } from "./fitWithin";

export type ReadyPreview = Extract<ImagePreview, { status: "ready" }>;

export interface PreviewFrameProps {
  preview: ImagePreview;
  children: (ready: ReadyPreview) => ReactNode;
}

// The size the ready preview is shown at: whole, within 384 × 320.
export const shownSize = (ready: ReadyPreview) => fitWithin(ready.width, ready.height, 384, 320);

// The ready preview at its shown size, with the tool's own style on top.
export function PreviewImage({ ready, style }: { ready: ReadyPreview; style?: CSSProperties }) {
  const shown = shownSize(ready);
  return (
    <img
      src={ready.src}
      alt="Preview"
      className="draw-tool__image"
      draggable={false}
      style={{ width: shown.width, height: shown.height, ...style }}
    />
  );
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
          <span className="draw-tool__preview-note draw-tool__preview-reason">{failureReason(preview.error)}</span>
        </>
      )}
    </div>
  );
}

