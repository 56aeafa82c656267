// A labelled number field for a width or a height in pixels, as the form views lay it out.
import type { InputHTMLAttributes } from "react";

export interface PixelFieldProps
  extends Omit<InputHTMLAttributes<HTMLInputElement>, "id" | "type" | "className" | "value" | "onChange"> {
  id: string;
  label: string;
  value: number | string;
  onChange: (text: string) => void;
}

export function PixelField({ id, label, value, onChange, ...input }: PixelFieldProps) {
  return (
    <div className="tool-field">
      <label className="tool-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        type="number"
        className="tool-input format-tool__input"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        {...input}
      />
    </div>
  );
}
