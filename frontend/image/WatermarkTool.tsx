// Add Watermark: one line of text in a chosen size, colour, opacity and position. The
// preview shows the text where, how large and in the colour the host's worker draws it at
// full resolution on the original bytes (stem + "-watermarked." + extension).
import { useId, useState } from "react";
import { DownloadIcon } from "../shell/icons";
import { FirstFrameNote } from "./FirstFrameNote";
import type { SingleFileToolProps } from "../shell/workspace/toolView";
import { ActionRow } from "./drawing/ActionRow";
import { ColorField, swatchValue } from "./drawing/ColorField";
import { PreviewFrame, PreviewImage, shownSize, type ReadyPreview } from "./drawing/PreviewFrame";
import { SliderField } from "./drawing/SliderField";
import { useHostAction } from "./drawing/hostAction";
import { watermarkImage } from "../shell/generated/imageCommands";
import { useImagePreview } from "./preview/useImagePreview";
import { useImageSize } from "./preview/useImageSize";
import { watermarkPlacement, type WatermarkPosition } from "./watermarkPlacement";
import "./drawing/drawingTools.css";


// Three columns; the second row leaves its middle cell empty.
const POSITION_CELLS: ({ value: WatermarkPosition; label: string } | null)[] = [
  { value: "top-left", label: "Top Left" },
  { value: "center", label: "Center" },
  { value: "top-right", label: "Top Right" },
  { value: "bottom-left", label: "Bottom Left" },
  null,
  { value: "bottom-right", label: "Bottom Right" },
];

export const percentText = (opacity: number) => `${Math.round(opacity * 100)}%`;

interface OverlayProps {
  ready: ReadyPreview;
  // The size the worker draws on; the preview's own where the worker could not read it.
  drawn: { width: number; height: number } | null;
  text: string;
  fontSize: number;
  opacity: number;
  color: string;
  position: WatermarkPosition;
}

function WatermarkOverlay({ ready, drawn, text, fontSize, opacity, color, position }: OverlayProps) {
  const place = watermarkPlacement(position, fontSize, drawn ?? ready, shownSize(ready));
  // The colour the worker would use: black for a text that is not a colour.
  const colour = swatchValue(color);
  return (
    <span
      className="watermark-tool__overlay"
      data-testid="watermark-overlay"
      aria-hidden="true"
      style={{
        left: place.left,
        top: place.top,
        fontSize: place.fontSize,
        transform: `translate(${place.shiftX}%, ${place.shiftY}%)`,
        color: colour,
        WebkitTextStroke: `${place.strokeWidth}px ${colour}`,
        opacity,
      }}
    >
      {text}
    </span>
  );
}

export function WatermarkTool({ file }: SingleFileToolProps) {
  const preview = useImagePreview(file);
  const probed = useImageSize(file);
  const [text, setText] = useState("Watermark");
  const [fontSize, setFontSize] = useState(48);
  const [opacity, setOpacity] = useState(0.5);
  const [color, setColor] = useState("#ffffff");
  const [position, setPosition] = useState<WatermarkPosition>("bottom-right");
  const action = useHostAction("Watermark error:");
  const textId = useId();

  const apply = () => {
    if (text === "") return;
    void action.run((call) => watermarkImage(file, { text, fontSize, opacity, color, position }, call));
  };

  return (
    <div className="draw-tool">
      <PreviewFrame preview={preview}>
        {(ready) => (
          <div className="draw-tool__preview">
            <div className="watermark-tool__stage draw-tool__checker">
              <PreviewImage ready={ready} />
              <WatermarkOverlay
                ready={ready}
                drawn={probed.status === "ready" ? probed : null}
                text={text}
                fontSize={fontSize}
                opacity={opacity}
                color={color}
                position={position}
              />
            </div>
          </div>
        )}
      </PreviewFrame>
      <FirstFrameNote files={[file]} />

      <div className="tool-field">
        <label className="tool-label" htmlFor={textId}>
          Watermark Text
        </label>
        <input
          id={textId}
          type="text"
          className="tool-input"
          placeholder="Enter watermark text"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
      </div>

      <SliderField
        label="Font Size"
        value={fontSize}
        display={`${fontSize}px`}
        min={16}
        max={200}
        step={1}
        onChange={setFontSize}
      />
      <SliderField
        label="Opacity"
        value={opacity}
        display={percentText(opacity)}
        min={0}
        max={1}
        step={0.1}
        onChange={setOpacity}
      />
      <ColorField label="Color" value={color} onChange={setColor} />

      <div className="tool-field" role="radiogroup" aria-labelledby={`${textId}-position`}>
        <span id={`${textId}-position`} className="tool-label">
          Position
        </span>
        <div className="draw-tool__choices draw-tool__choices--three">
          {POSITION_CELLS.map((cell, index) =>
            cell ? (
              <button
                key={cell.value}
                type="button"
                role="radio"
                aria-checked={position === cell.value}
                className={`draw-tool__choice${position === cell.value ? " draw-tool__choice--selected" : ""}`}
                onClick={() => setPosition(cell.value)}
              >
                {cell.label}
              </button>
            ) : (
              <span key={`empty-${index}`} aria-hidden="true" />
            ),
          )}
        </div>
      </div>

      <ActionRow
        icon={DownloadIcon}
        label="Apply & Download"
        busyLabel="Processing..."
        busy={action.processing}
        disabled={action.processing || text === ""}
        onAction={apply}
        error={action.error}
      />
    </div>
  );
}
