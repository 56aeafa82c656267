// Rotate & Flip: a quarter, half or three-quarter clockwise turn and mirroring, with a live
// preview. The host's worker makes the full-resolution result from the original bytes and
// names it (stem + "-90°-flipH-flipV" as applied + the input's extension).
import { useState } from "react";
import { DownloadIcon, type IconComponent } from "../shell/icons";
import type { SingleFileToolProps } from "../shell/workspace/toolView";
import { ActionRow } from "./drawing/ActionRow";
import { PreviewFrame } from "./drawing/PreviewFrame";
import { FlipHorizontalIcon, FlipVerticalIcon, RotateCcwIcon, RotateCwIcon } from "./drawing/drawingIcons";
import { fitWithin } from "./drawing/fitWithin";
import { useHostAction } from "./drawing/hostAction";
import { rotateImage } from "../shell/generated/imageCommands";
import { useImagePreview } from "./preview/useImagePreview";
import "./drawing/drawingTools.css";

export type Rotation = 0 | 90 | 180 | 270;

const ROTATIONS: { value: Rotation; label: string; icon?: IconComponent }[] = [
  { value: 0, label: "0°" },
  { value: 90, label: "90°", icon: RotateCwIcon },
  { value: 180, label: "180°" },
  { value: 270, label: "270°", icon: RotateCcwIcon },
];

const PREVIEW_MAX_WIDTH = 384;
const PREVIEW_MAX_HEIGHT = 320;

// CSS applies the rightmost function first: mirror, then turn clockwise — the output's order.
export function previewTransform(rotation: Rotation, flipHorizontal: boolean, flipVertical: boolean): string {
  return `rotate(${rotation}deg) scale(${flipHorizontal ? -1 : 1}, ${flipVertical ? -1 : 1})`;
}

function TurnedPreview({
  src,
  width,
  height,
  transform,
  quarterTurn,
}: {
  src: string;
  width: number;
  height: number;
  transform: string;
  quarterTurn: boolean;
}) {
  // Fit the turned image, so a quarter turn swaps the bounds it must fit in.
  const shown = quarterTurn
    ? fitWithin(width, height, PREVIEW_MAX_HEIGHT, PREVIEW_MAX_WIDTH)
    : fitWithin(width, height, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT);
  const stage = quarterTurn
    ? { width: shown.height, height: shown.width }
    : { width: shown.width, height: shown.height };
  // The box keeps the taller of both orientations, so turning does not move the controls.
  const tallest = Math.max(
    fitWithin(width, height, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT).height,
    fitWithin(width, height, PREVIEW_MAX_HEIGHT, PREVIEW_MAX_WIDTH).width,
  );
  return (
    <div className="draw-tool__preview rotate-tool__preview" style={{ minHeight: `calc(${tallest}px + 2rem + 2px)` }}>
      <div className="rotate-tool__stage" style={{ width: stage.width, height: stage.height }}>
        <img
          src={src}
          alt="Preview"
          className="rotate-tool__image"
          draggable={false}
          style={{ width: shown.width, height: shown.height, transform: `translate(-50%, -50%) ${transform}` }}
        />
      </div>
    </div>
  );
}

export function RotateFlipTool({ file }: SingleFileToolProps) {
  const preview = useImagePreview(file);
  const [rotation, setRotation] = useState<Rotation>(0);
  const [flipHorizontal, setFlipHorizontal] = useState(false);
  const [flipVertical, setFlipVertical] = useState(false);
  const action = useHostAction("Transform error:");

  const applied = rotation !== 0 || flipHorizontal || flipVertical;
  const transform = previewTransform(rotation, flipHorizontal, flipVertical);

  const apply = () =>
    void action.run((call) => rotateImage(file, { rotation, flipHorizontal, flipVertical }, call));
  const reset = () => {
    setRotation(0);
    setFlipHorizontal(false);
    setFlipVertical(false);
  };

  return (
    <div className="draw-tool">
      <PreviewFrame preview={preview}>
        {(ready) => (
          <TurnedPreview
            src={ready.src}
            width={ready.width}
            height={ready.height}
            transform={transform}
            quarterTurn={rotation === 90 || rotation === 270}
          />
        )}
      </PreviewFrame>

      <section className="draw-tool__section" aria-labelledby="rotate-heading">
        <h3 id="rotate-heading" className="tool-heading">
          Rotation
        </h3>
        <div className="draw-tool__choices draw-tool__choices--four">
          {ROTATIONS.map(({ value, label, icon: Icon }) => (
            <button
              key={value}
              type="button"
              className={`draw-tool__choice draw-tool__choice--fill${rotation === value ? " draw-tool__choice--on" : ""}`}
              aria-pressed={rotation === value}
              onClick={() => setRotation(value)}
            >
              {Icon && <Icon size={16} />}
              {label}
            </button>
          ))}
        </div>
      </section>

      <section className="draw-tool__section" aria-labelledby="flip-heading">
        <h3 id="flip-heading" className="tool-heading">
          Flip
        </h3>
        <div className="draw-tool__choices draw-tool__choices--two">
          <button
            type="button"
            className={`draw-tool__choice draw-tool__choice--fill${flipHorizontal ? " draw-tool__choice--on" : ""}`}
            aria-pressed={flipHorizontal}
            onClick={() => setFlipHorizontal(!flipHorizontal)}
          >
            <FlipHorizontalIcon size={16} />
            Horizontal
          </button>
          <button
            type="button"
            className={`draw-tool__choice draw-tool__choice--fill${flipVertical ? " draw-tool__choice--on" : ""}`}
            aria-pressed={flipVertical}
            onClick={() => setFlipVertical(!flipVertical)}
          >
            <FlipVerticalIcon size={16} />
            Vertical
          </button>
        </div>
      </section>

      <ActionRow
        icon={DownloadIcon}
        label="Apply & Download"
        busyLabel="Processing..."
        busy={action.processing}
        disabled={action.processing || !applied}
        onAction={apply}
        onReset={reset}
        error={action.error}
      />
    </div>
  );
}
