// Crop Image: a movable, resizable crop rectangle over the image. The rectangle lives in
// pixels of the image at its natural size; the host's worker copies that region at 1:1
// from the original bytes and names the result stem + "-cropped." + extension.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { DownloadIcon } from "../shell/icons";
import { failureReason } from "../shell/processing/failureText";
import type { SingleFileToolProps } from "../shell/workspace/toolView";
import { ActionRow } from "./drawing/ActionRow";
import { useHostAction } from "./drawing/hostAction";
import { cropImage } from "../shell/generated/imageCommands";
import { useImagePreview, type ImagePreview, type PreviewSize } from "./preview/useImagePreview";
import { useImageSize, type ImageSizeState } from "./preview/useImageSize";
import { defaultCropRect, dragCrop, nudgeCorner, nudgeCrop, type CropHandle, type CropRect } from "./cropDrag";
import "./drawing/drawingTools.css";

const CORNERS: { handle: Exclude<CropHandle, "move">; label: string }[] = [
  { handle: "nw", label: "Top-left corner" },
  { handle: "ne", label: "Top-right corner" },
  { handle: "sw", label: "Bottom-left corner" },
  { handle: "se", label: "Bottom-right corner" },
];

// The cursor a drag keeps over the whole window, like the handle or frame it started on.
const DRAG_CURSORS: Record<CropHandle, string> = {
  nw: "nwse-resize",
  se: "nwse-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  move: "move",
};

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

// The size the rectangle is kept in: the worker's reading of the image, which is what it
// crops; where the worker cannot read the image, what the web view decoded of the original.
function naturalSizeOf(probed: ImageSizeState, preview: ImagePreview): PreviewSize | "loading" | "failed" {
  if (probed.status === "ready") return { width: probed.width, height: probed.height };
  if (probed.status === "loading") return "loading";
  if (preview.status === "ready" && preview.rendition === "original") {
    return { width: preview.width, height: preview.height };
  }
  return preview.status === "loading" ? "loading" : "failed";
}

const percent = (part: number, whole: number) => `${(part / whole) * 100}%`;

export function cropSizeLabel(rect: CropRect): string {
  return `Crop size: ${Math.round(rect.width)} × ${Math.round(rect.height)} px`;
}

export function CropTool({ file }: SingleFileToolProps) {
  const preview = useImagePreview(file);
  const probed = useImageSize(file);
  const natural = naturalSizeOf(probed, preview);
  const ready = typeof natural === "object" && preview.status !== "loading" ? natural : null;

  const [edited, setEdited] = useState<CropRect | null>(null);
  const [handle, setHandle] = useState<CropHandle | null>(null);
  const areaRef = useRef<HTMLDivElement>(null);
  const action = useHostAction("Crop error:");

  // Until the first edit the rectangle is the centred 80 % of the decoded image.
  const rect = edited ?? (ready ? defaultCropRect(ready) : { x: 0, y: 0, width: 200, height: 200 });

  const naturalWidth = ready?.width ?? 0;
  const naturalHeight = ready?.height ?? 0;

  // While dragging, the pointer is followed over the whole window, not only the crop area.
  useEffect(() => {
    if (!handle || !(naturalWidth > 0)) return;
    const image = { width: naturalWidth, height: naturalHeight };
    const onMove = (event: PointerEvent) => {
      const area = areaRef.current;
      if (!area) return;
      const box = area.getBoundingClientRect();
      if (!(box.width > 0)) return;
      // Measured on every move, so the mapping follows any resize of the area.
      const scale = box.width / image.width;
      const px = (event.clientX - box.left) / scale;
      const py = (event.clientY - box.top) / scale;
      setEdited((before) => dragCrop(before ?? defaultCropRect(image), handle, px, py, image));
    };
    const onEnd = () => setHandle(null);
    const body = document.body.style;
    const before = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = DRAG_CURSORS[handle];
    body.userSelect = "none";
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onEnd);
    window.addEventListener("pointercancel", onEnd);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onEnd);
      window.removeEventListener("pointercancel", onEnd);
      body.cursor = before.cursor;
      body.userSelect = before.userSelect;
    };
  }, [handle, naturalWidth, naturalHeight]);

  if (natural === "failed") {
    const cause = probed.status === "failed" ? probed.error : preview.status === "failed" ? preview.error : null;
    return (
      <p className="draw-tool__status draw-tool__status--error" role="alert">
        This image could not be read. {cause ? failureReason(cause, "") : null}
      </p>
    );
  }
  if (!ready) {
    return <p className="draw-tool__status">Loading image...</p>;
  }

  const W = naturalWidth;
  const H = naturalHeight;

  const startDrag = (which: CropHandle) => (event: ReactPointerEvent) => {
    if (event.pointerType === "mouse" && event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    setHandle(which);
  };

  // On the frame the arrows move the rectangle; on a focused corner they move that corner.
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const arrow = ARROWS[event.key];
    if (!arrow) return;
    event.preventDefault();
    const step = event.shiftKey ? 10 : 1;
    const [dx, dy] = [arrow[0] * step, arrow[1] * step];
    const corner = CORNERS.find(({ handle: h }) => h === (event.target as HTMLElement).dataset.handle);
    setEdited(corner ? nudgeCorner(rect, corner.handle, dx, dy, ready) : nudgeCrop(rect, dx, dy, ready));
  };

  const apply = () => {
    const { x, y, width, height } = rect;
    void action.run((call) => cropImage(file, { x, y, width, height }, call));
  };

  return (
    <div className="draw-tool">
      <div
        ref={areaRef}
        className={`crop-tool__area${handle ? " crop-tool__area--dragging" : ""}`}
        style={{
          aspectRatio: `${W} / ${H}`,
          width: `min(100%, calc(70vh * ${W / H}))`,
          ...(handle ? { cursor: DRAG_CURSORS[handle] } : {}),
        }}
        data-testid="crop-area"
      >
        {preview.status === "ready" && (
          <img src={preview.src} alt="Crop" className="crop-tool__image" draggable={false} />
        )}
        <div className="crop-tool__shade" data-shade="top" style={{ left: 0, top: 0, width: "100%", height: percent(rect.y, H) }} />
        <div
          className="crop-tool__shade"
          data-shade="bottom"
          style={{ left: 0, top: percent(rect.y + rect.height, H), width: "100%", height: percent(H - rect.y - rect.height, H) }}
        />
        <div
          className="crop-tool__shade"
          data-shade="left"
          style={{ left: 0, top: percent(rect.y, H), width: percent(rect.x, W), height: percent(rect.height, H) }}
        />
        <div
          className="crop-tool__shade"
          data-shade="right"
          style={{
            left: percent(rect.x + rect.width, W),
            top: percent(rect.y, H),
            width: percent(W - rect.x - rect.width, W),
            height: percent(rect.height, H),
          }}
        />
        <div
          className="crop-tool__frame"
          data-testid="crop-frame"
          role="group"
          tabIndex={0}
          aria-label="Crop rectangle: drag to move, drag a corner to resize, or use the arrow keys (Shift for ten pixels) here and on a corner"
          style={{
            left: percent(rect.x, W),
            top: percent(rect.y, H),
            width: percent(rect.width, W),
            height: percent(rect.height, H),
          }}
          onPointerDown={startDrag("move")}
          onKeyDown={onKeyDown}
        >
          <span className="crop-tool__grid crop-tool__grid--v1" />
          <span className="crop-tool__grid crop-tool__grid--v2" />
          <span className="crop-tool__grid crop-tool__grid--h1" />
          <span className="crop-tool__grid crop-tool__grid--h2" />
          {CORNERS.map(({ handle: corner, label }) => (
            <span
              key={corner}
              className={`crop-tool__handle crop-tool__handle--${corner}`}
              data-handle={corner}
              role="button"
              tabIndex={0}
              aria-label={`${label}: the arrow keys resize`}
              onPointerDown={startDrag(corner)}
            />
          ))}
        </div>
      </div>

      <p className="crop-tool__size">{cropSizeLabel(rect)}</p>

      <ActionRow
        icon={DownloadIcon}
        label="Apply Crop & Download"
        busyLabel="Processing..."
        busy={action.processing}
        disabled={action.processing}
        onAction={apply}
        onReset={() => setEdited(defaultCropRect(ready))}
        error={action.error}
      />
    </div>
  );
}
