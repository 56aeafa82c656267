// A labelled range slider with its current value shown at the right of the label.
import { useId } from "react";

export interface SliderFieldProps {
  label: string;
  value: number;
  display: string;
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
}

export function SliderField({ label, value, display, min, max, step, onChange }: SliderFieldProps) {
  const id = useId();
  return (
    <div className="tool-field">
      <div className="tool-label-row">
        <label className="tool-label" htmlFor={id}>
          {label}
        </label>
        <span className="tool-value">{display}</span>
      </div>
      <input
        id={id}
        type="range"
        className="draw-tool__slider"
        min={min}
        max={max}
        step={step}
        value={value}
        aria-valuetext={display}
        onChange={(event) => onChange(Number(event.target.value))}
      />
    </div>
  );
}
