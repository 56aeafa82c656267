// A colour swatch (opening the platform's colour chooser) beside a text field, both showing and
// editing one colour value. The text field takes any text; the swatch shows the colour the
// drawing would use, black for a text that is not a colour.
import { useId, useRef } from "react";

const SHORT_HEX = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i;
const LONG_HEX = /^#[0-9a-f]{6}$/i;

// The "#rrggbb" a colour chooser can show for a colour text.
export function swatchValue(text: string): string {
  const value = text.trim();
  if (LONG_HEX.test(value)) return value.toLowerCase();
  const short = SHORT_HEX.exec(value);
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`.toLowerCase();
  return namedColorHex(value) ?? "#000000";
}

// Other CSS colours ("red", "rgb(...)") through the web view's own colour parser.
function namedColorHex(value: string): string | null {
  if (value === "" || typeof CSS === "undefined" || !CSS.supports?.("color", value)) return null;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = document.createElement("canvas").getContext("2d");
  } catch {
    return null;
  }
  if (!context) return null;
  context.fillStyle = "#000000";
  context.fillStyle = value;
  const parsed = String(context.fillStyle);
  return LONG_HEX.test(parsed) ? parsed.toLowerCase() : null;
}

export interface ColorFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
}

export function ColorField({ label, value, onChange }: ColorFieldProps) {
  const id = useId();
  const chooser = useRef<HTMLInputElement>(null);
  const swatch = swatchValue(value);
  return (
    <div className="tool-field">
      <label className="tool-label" htmlFor={id}>
        {label}
      </label>
      <div className="draw-tool__color-row">
        {/* The web view keeps a colour input out of the Tab order, so the swatch is a button
            that opens the platform's chooser through one laid over it. */}
        <span className="draw-tool__swatch-box">
          <button
            type="button"
            className="draw-tool__swatch"
            aria-label={`${label} swatch`}
            onClick={() => chooser.current?.click()}
          >
            <span className="draw-tool__swatch-colour" style={{ background: swatch }} />
          </button>
          <input
            ref={chooser}
            type="color"
            className="draw-tool__chooser"
            tabIndex={-1}
            aria-hidden="true"
            data-testid={`${label} chooser`}
            value={swatch}
            onChange={(event) => onChange(event.target.value)}
          />
        </span>
        <input
          id={id}
          type="text"
          className="tool-input draw-tool__color-text"
          spellCheck={false}
          autoComplete="off"
          value={value}
          onChange={(event) => onChange(event.target.value)}
        />
      </div>
    </div>
  );
}
