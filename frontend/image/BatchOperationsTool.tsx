// Batch Operations: one engine operation (convert, resize or compress) over a list of images,
// one saved file per image, one image after another.
import { useEffect, useRef, useState } from "react";
import { FormatPickerDialog } from "../shell/formats/FormatPickerDialog";
import { batchFormats, formatLabel } from "../shell/formats/formats";
import { DownloadIcon } from "../shell/icons";
import { failureAlert } from "../shell/processing/failureText";
import { compressImages, convertImages, resizeImages } from "../shell/generated/imageCommands";
import type { ProcessingReply } from "../shell/processing/runProcessing";
import { saveFirstOutput } from "../shell/saving/saveFirstOutput";
import { savingTogether } from "../shell/saving/savedNotices";
import type { MultiFileToolProps } from "../shell/workspace/toolView";
import { FormatButton } from "./FormatButton";
import { ImageListPanel } from "./ImageListPanel";
import { PixelField } from "./PixelField";
import { ActionButton } from "../shell/ActionButton";
import { QualitySlider } from "./QualitySlider";
import { StripMetadataField } from "./StripMetadataField";
import "./formatTools.css";
import { showAlert } from "../shell/dialogs/alerts";

export type BatchOperation = "convert" | "resize" | "compress";

const OPERATIONS: readonly { id: BatchOperation; label: string }[] = [
  { id: "convert", label: "Convert" },
  { id: "resize", label: "Resize" },
  { id: "compress", label: "Compress" },
];

// The pause between two images of a run.
export const BATCH_PAUSE_MS = 500;

export interface BatchSettings {
  operation: BatchOperation;
  format: string;
  quality: number;
  width: number;
  height: number;
  stripMetadata: boolean;
}

export function processLabel(count: number): string {
  return `Process ${count} Image${count === 1 ? "" : "s"}`;
}

// A dimension field's number; an emptied (or unreadable) field counts as 0.
export function dimensionOf(text: string): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) ? 0 : value;
}

// The worker's call for one image of a run.
export function batchCall(settings: BatchSettings): (image: File) => Promise<ProcessingReply<unknown>> {
  const { operation, format, quality, stripMetadata } = settings;
  switch (operation) {
    case "convert":
      return (image) => convertImages([image], { format, quality, stripMetadata });
    case "compress":
      return (image) => compressImages([image], { format, quality, stripMetadata });
    case "resize":
      // No aspect-ratio option: the image fits inside the box with its proportions kept.
      return (image) =>
        resizeImages([image], {
          format,
          width: Math.trunc(settings.width),
          height: Math.trunc(settings.height),
          naming: "batch",
          stripMetadata,
        });
  }
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

interface RunProgress {
  current: number;
  total: number;
}

export function BatchOperationsTool({ files }: MultiFileToolProps) {
  const [images, setImages] = useState<File[]>(() => [...files]);
  const [operation, setOperation] = useState<BatchOperation>("convert");
  const [format, setFormat] = useState("webp");
  const [quality, setQuality] = useState(90);
  const [widthText, setWidthText] = useState("1920");
  const [heightText, setHeightText] = useState("1080");
  // As in the editor: on unless the user keeps the metadata.
  const [stripMetadata, setStripMetadata] = useState(true);
  const [processing, setProcessing] = useState(false);
  const [progress, setProgress] = useState<RunProgress | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const progressLine = useRef<HTMLDivElement>(null);
  const running = progress !== null;

  // The progress line sits under the button, often below the fold: bring it into view.
  useEffect(() => {
    if (running) progressLine.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [running]);

  const run = async () => {
    if (images.length === 0) return;
    // The run works on the list and settings as they are now; edits during it wait for the next.
    const list = [...images];
    const process = batchCall({
      operation,
      format,
      quality,
      width: dimensionOf(widthText),
      height: dimensionOf(heightText),
      stripMetadata,
    });
    setProcessing(true);
    try {
      // One notice for the whole run, counting its files.
      await savingTogether(async () => {
        for (let i = 0; i < list.length; i++) {
          setProgress({ current: i + 1, total: list.length });
          const { outputs } = await process(list[i]);
          await saveFirstOutput(outputs);
          if (i < list.length - 1) await pause(BATCH_PAUSE_MS);
        }
      });
    } catch (error) {
      console.error("Batch operation failed:", error);
      void showAlert(failureAlert("Failed to process images. Please try again.", error));
    } finally {
      setProcessing(false);
      setProgress(null);
    }
  };

  return (
    <div className="format-tool">
      <ImageListPanel labelPrefix="Images to Process (" images={images} onChange={setImages} />

      <div className="tool-field">
        <span className="tool-label">Operation</span>
        <div className="format-tool__choices" role="group" aria-label="Operation">
          {OPERATIONS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              className={`format-tool__choice${operation === id ? " format-tool__choice--selected" : ""}`}
              aria-pressed={operation === id}
              onClick={() => setOperation(id)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>

      {operation === "convert" && (
        <div className="tool-field">
          <span className="tool-label">Convert to Format</span>
          <FormatButton label={formatLabel(batchFormats, format)} onClick={() => setPickerOpen(true)} />
        </div>
      )}

      {operation === "resize" && (
        <div className="format-tool__pair">
          <PixelField id="batch-width" label="Width (px)" value={widthText} onChange={setWidthText} />
          <PixelField id="batch-height" label="Height (px)" value={heightText} onChange={setHeightText} />
        </div>
      )}

      {operation !== "resize" && (
        <div className="tool-field">
          <QualitySlider id="batch-quality" value={quality} min={10} max={100} onChange={setQuality} />
        </div>
      )}

      <StripMetadataField checked={stripMetadata} onChange={setStripMetadata} />

      <ActionButton
        className="format-tool__action"
        icon={DownloadIcon}
        busy={processing}
        busyLabel="Processing..."
        disabled={processing || images.length === 0}
        onClick={() => void run()}
      >
        {processLabel(images.length)}
      </ActionButton>

      {progress && (
        <div ref={progressLine} className="format-tool__progress" role="status">
          <div
            className="progress"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={progress.total}
            aria-valuenow={progress.current - 1}
          >
            <div
              className="progress__bar"
              style={{ width: `${((progress.current - 1) / progress.total) * 100}%` }}
            />
          </div>
          <span>
            Image {progress.current} of {progress.total}
          </span>
        </div>
      )}

      <FormatPickerDialog
        open={pickerOpen}
        formats={batchFormats}
        value={format}
        onSelect={setFormat}
        onClose={() => setPickerOpen(false)}
      />
    </div>
  );
}
