// Adjust Filters: brightness, contrast, saturation and hue rotation with a live preview.
// The preview runs the chain as CSS filter functions; the host's worker runs the same chain
// on the original bytes for the output (stem + "-filtered." + extension).
import { useState } from "react";
import { DownloadIcon } from "../shell/icons";
import { FirstFrameNote } from "./FirstFrameNote";
import type { SingleFileToolProps } from "../shell/workspace/toolView";
import { ActionRow } from "./drawing/ActionRow";
import { PreviewFrame, PreviewImage } from "./drawing/PreviewFrame";
import { SliderField } from "./drawing/SliderField";
import { useHostAction } from "./drawing/hostAction";
import { filterImage } from "../shell/generated/imageCommands";
import { useImagePreview } from "./preview/useImagePreview";
import "./drawing/drawingTools.css";

export interface FilterSettings {
  brightness: number;
  contrast: number;
  saturation: number;
  hueRotate: number;
}

export const DEFAULT_FILTERS: FilterSettings = { brightness: 100, contrast: 100, saturation: 100, hueRotate: 0 };

const SLIDERS: { key: keyof FilterSettings; label: string; max: number; unit: string }[] = [
  { key: "brightness", label: "Brightness", max: 200, unit: "%" },
  { key: "contrast", label: "Contrast", max: 200, unit: "%" },
  { key: "saturation", label: "Saturation", max: 200, unit: "%" },
  { key: "hueRotate", label: "Hue Rotate", max: 360, unit: "°" },
];

// The chain in its order, with whole numbers, as the worker applies it.
export function filterChain({ brightness, contrast, saturation, hueRotate }: FilterSettings): string {
  const whole = Math.round;
  return `brightness(${whole(brightness)}%) contrast(${whole(contrast)}%) saturate(${whole(saturation)}%) hue-rotate(${whole(hueRotate)}deg)`;
}

export function filtersChanged(settings: FilterSettings): boolean {
  return (Object.keys(DEFAULT_FILTERS) as (keyof FilterSettings)[]).some(
    (key) => settings[key] !== DEFAULT_FILTERS[key],
  );
}

export function FiltersTool({ file }: SingleFileToolProps) {
  const preview = useImagePreview(file);
  const [settings, setSettings] = useState<FilterSettings>(DEFAULT_FILTERS);
  const action = useHostAction("Filter error:");
  const changed = filtersChanged(settings);

  return (
    <div className="draw-tool">
      <PreviewFrame preview={preview}>
        {(ready) => (
          <div className="draw-tool__preview">
            <span className="draw-tool__checker">
              <PreviewImage ready={ready} style={{ filter: filterChain(settings) }} />
            </span>
          </div>
        )}
      </PreviewFrame>
      <FirstFrameNote files={[file]} />

      <section className="draw-tool__section" aria-label="Filters">
        {SLIDERS.map(({ key, label, max, unit }) => (
          <SliderField
            key={key}
            label={label}
            value={settings[key]}
            display={`${settings[key]}${unit}`}
            min={0}
            max={max}
            step={1}
            onChange={(value) => setSettings((current) => ({ ...current, [key]: value }))}
          />
        ))}
      </section>

      <ActionRow
        icon={DownloadIcon}
        label="Apply & Download"
        busyLabel="Processing..."
        busy={action.processing}
        disabled={action.processing || !changed}
        onAction={() => void action.run((call) => filterImage(file, { ...settings }, call))}
        onReset={() => setSettings(DEFAULT_FILTERS)}
        error={action.error}
      />
    </div>
  );
}
