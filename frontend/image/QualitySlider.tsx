// "Quality" with its value in per cent, and the slider under it.
import type { CSSProperties } from "react";

export interface QualitySliderProps {
  id: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
}

export function QualitySlider({ id, value, min, max, onChange }: QualitySliderProps) {
  const fill = `${((value - min) / (max - min)) * 100}%`;
  return (
    <>
      <div className="tool-label-row">
        <label className="tool-label" htmlFor={id}>
          Quality
        </label>
        <span className="tool-value">{value}%</span>
      </div>
      <input
        id={id}
        type="range"
        className="format-tool__slider"
        style={{ "--fill": fill } as CSSProperties}
        min={min}
        max={max}
        step={1}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
      />
    </>
  );
}
