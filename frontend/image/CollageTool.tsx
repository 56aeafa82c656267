// Create Collage: a grid of 400 × 400 cells on a background colour, saved as one JPEG. The
// chosen images fill the cells in order; the rest are grey placeholders. The host's
// worker draws and encodes it and names it "collage-" + layout + ".jpg".
import { useState } from "react";
import type { MultiFileToolProps } from "../shell/workspace/toolView";
import { ActionRow } from "./drawing/ActionRow";
import { ColorField } from "./drawing/ColorField";
import { SliderField } from "./drawing/SliderField";
import { InfoIcon, LayersIcon } from "./drawing/drawingIcons";
import { useHostAction } from "./drawing/hostAction";
import { makeCollage } from "../shell/generated/imageCommands";
import { FirstFrameNote } from "./FirstFrameNote";
import "./drawing/drawingTools.css";

export type CollageLayout = "2x2" | "2x3" | "3x2" | "3x3";

export const COLLAGE_LAYOUTS: CollageLayout[] = ["2x2", "2x3", "3x2", "3x3"];

// Columns first: "2x3" is two columns by three rows.
export function layoutGrid(layout: CollageLayout): { columns: number; rows: number } {
  const [columns, rows] = layout.split("x").map(Number);
  return { columns, rows };
}

export function collageSize(layout: CollageLayout, gap: number): { width: number; height: number } {
  const { columns, rows } = layoutGrid(layout);
  return { width: columns * 400 + (columns - 1) * gap, height: rows * 400 + (rows - 1) * gap };
}

// A small drawing of the layout's cells for its button.
function LayoutGlyph({ layout }: { layout: CollageLayout }) {
  const { columns, rows } = layoutGrid(layout);
  const cell = 6;
  const gap = 2;
  const width = columns * cell + (columns - 1) * gap;
  const height = rows * cell + (rows - 1) * gap;
  const cells = [];
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < columns; c++) {
      cells.push(
        <rect key={`${r}-${c}`} x={c * (cell + gap)} y={r * (cell + gap)} width={cell} height={cell} rx={1} />,
      );
    }
  }
  return (
    <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`} aria-hidden="true" fill="currentColor">
      {cells}
    </svg>
  );
}

// What the chosen images become in the layout: the k-th image covers cell k, row by row.
export function collageSummary(count: number, layout: CollageLayout): string {
  const { columns, rows } = layoutGrid(layout);
  const cells = columns * rows;
  const images = (n: number) => `${n} image${n === 1 ? "" : "s"}`;
  const rest = "the other cells stay empty light grey squares";
  if (count === 0) return `No images chosen: all ${cells} cells stay empty light grey squares`;
  if (count === 1) return `1 image fills the first cell of ${cells}; ${rest}`;
  if (count < cells)
    return `${images(count)} fill the first ${count} of ${cells} cells, row by row; ${rest}`;
  if (count === cells) return `${images(count)} fill all ${cells} cells, row by row`;
  return `The first ${cells} of ${images(count)} fill the ${cells} cells, row by row; a larger layout uses more of them`;
}

export function CollageTool({ files }: MultiFileToolProps) {
  const [layout, setLayout] = useState<CollageLayout>("2x2");
  const [gap, setGap] = useState(10);
  const [background, setBackground] = useState("#ffffff");
  const action = useHostAction("Collage error:");
  // Images the worker could not read: their cells show the background.
  const [leftOut, setLeftOut] = useState<string[]>([]);
  const size = collageSize(layout, gap);
  const create = () =>
    action.run(async (call) => {
      setLeftOut([]);
      const reply = await makeCollage(files, { layout, gap, background }, call);
      setLeftOut(reply.result.skipped ?? []);
      return reply;
    });

  return (
    <div className="draw-tool">
      <p className="collage-tool__info">
        <InfoIcon size={18} />
        <span>{collageSummary(files.length, layout)}</span>
      </p>

      <FirstFrameNote files={files} />

      <div className="tool-field" role="radiogroup" aria-labelledby="collage-layout-label">
        <div className="tool-label-row">
          <span id="collage-layout-label" className="tool-label">
            Layout
          </span>
          <span className="draw-tool__hint">
            {size.width} × {size.height} px
          </span>
        </div>
        <div className="draw-tool__choices draw-tool__choices--two">
          {COLLAGE_LAYOUTS.map((value) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={layout === value}
              className={`draw-tool__choice${layout === value ? " draw-tool__choice--selected" : ""}`}
              onClick={() => setLayout(value)}
            >
              <LayoutGlyph layout={value} />
              {value}
            </button>
          ))}
        </div>
      </div>

      <SliderField
        label="Gap between images"
        value={gap}
        display={`${gap}px`}
        min={0}
        max={50}
        step={1}
        onChange={setGap}
      />
      <ColorField label="Background Color" value={background} onChange={setBackground} />

      <div className="collage-tool__help">
        <h3 className="collage-tool__help-title">How to create collage:</h3>
        <ol className="collage-tool__help-list">
          <li>Select a layout (2x2, 2x3, 3x2, or 3x3)</li>
          <li>Adjust gap and background color</li>
          <li>Click &quot;Create Collage&quot; to generate</li>
          <li>Images fill the cells in the order they were chosen, each cropped to a square</li>
        </ol>
      </div>

      <ActionRow
        icon={LayersIcon}
        label="Create Collage"
        busyLabel="Creating..."
        busy={action.processing}
        disabled={action.processing}
        onAction={() => void create()}
        error={action.error}
        errorLead="The collage could not be made:"
      />
      {leftOut.length > 0 && !action.processing && (
        <p className="collage-tool__left-out" role="status">
          Saved without {leftOut.join(", ")}: {leftOut.length === 1 ? "it" : "they"} could not be
          read.
        </p>
      )}
    </div>
  );
}
