// Batch Operations: one engine operation (convert, resize or compress) over a list of images,
// one saved file per image, saved in list order. The images go to the worker a group at a
// time, which works on a group's files on all its cores; the next group is worked on while
// the last one's outputs are saved. Saves are written by the host, so no pause is needed
// between them.
import { useEffect, useRef, useState } from "react";
import { FormatPickerDialog } from "../shell/formats/FormatPickerDialog";
import { batchFormats, formatLabel } from "../shell/formats/formats";
import { DownloadIcon } from "../shell/icons";
import { failureAlert } from "../shell/processing/failureText";
import {
  compressImages,
  convertImages,
  resizeImages,
  type FileFailures,
} from "../shell/generated/imageCommands";
import { releaseOutputs, takeOutputs, type ProcessingReply } from "../shell/processing/runProcessing";
import type { HostOutput } from "../shell/saving/saveOutput";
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

// What one call takes at most: the page reads a group's files into memory to send them.
export const GROUP_BYTES = 256 * 1024 * 1024;
export const GROUP_FILES = 100;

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

export type BatchReply = ProcessingReply<FileFailures>;
type BatchFailure = NonNullable<FileFailures["failures"]>[number];

export type BatchCall = (images: File[], onProgress: (done: number) => void) => Promise<BatchReply>;

// The worker's call for a group of images of a run; onProgress hears how many have ended.
export function batchCall(settings: BatchSettings): BatchCall {
  const { operation, format, quality, stripMetadata } = settings;
  const call = (onProgress: (done: number) => void) => ({
    onProgress: ({ done }: { done: number }) => onProgress(done),
  });
  switch (operation) {
    case "convert":
      return (images, onProgress) =>
        convertImages(images, { format, quality, stripMetadata }, call(onProgress));
    case "compress":
      return (images, onProgress) =>
        compressImages(images, { format, quality, stripMetadata }, call(onProgress));
    case "resize":
      // No aspect-ratio option: the image fits inside the box with its proportions kept.
      return (images, onProgress) =>
        resizeImages(
          images,
          {
            format,
            width: Math.trunc(settings.width),
            height: Math.trunc(settings.height),
            naming: "batch",
            stripMetadata,
          },
          call(onProgress),
        );
  }
}

// The list cut into the calls of a run, in order: each within GROUP_BYTES (one larger image
// alone) and GROUP_FILES.
export function batchGroups(images: File[]): File[][] {
  const groups: File[][] = [];
  let bytes = 0;
  for (const image of images) {
    const last = groups[groups.length - 1];
    if (!last || last.length >= GROUP_FILES || bytes + image.size > GROUP_BYTES) {
      groups.push([image]);
      bytes = image.size;
    } else {
      last.push(image);
      bytes += image.size;
    }
  }
  return groups;
}

// A group's outputs up to its first failed image, and that failure. The worker sends the
// outputs of the images that succeeded, in order.
function splitAtFailure(group: File[], reply: BatchReply): { saved: HostOutput[]; failure?: BatchFailure } {
  const failures = reply.result.failures ?? [];
  if (failures.length === 0) return { saved: reply.outputs };
  const first = failures.reduce((a, b) => (b.file < a.file ? b : a));
  const before = first.file - failures.filter((f) => f.file < first.file).length;
  return { saved: reply.outputs.slice(0, before), failure: { ...first, name: group[first.file]?.name ?? first.name } };
}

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
        const groups = batchGroups(list);
        let ended = 0;
        // The image being worked on next; never goes back.
        let shown = 0;
        const show = (endedImages: number) => {
          const current = Math.min(endedImages + 1, list.length);
          if (current <= shown) return;
          shown = current;
          setProgress({ current, total: list.length });
        };
        const start = (group: File[]) => {
          const before = ended;
          const reply = process(group, (done) => show(before + done));
          reply.catch(() => {}); // awaited below; a later group's failure waits its turn
          return reply;
        };
        show(0);
        let next = start(groups[0]);
        for (let g = 0; g < groups.length; g++) {
          const reply = await next;
          const { saved, failure } = splitAtFailure(groups[g], reply);
          ended += groups[g].length;
          // The next group is worked on while this one's files are saved, unless the run ends here.
          if (!failure && g + 1 < groups.length) next = start(groups[g + 1]);
          takeOutputs(reply.outputs);
          try {
            for (const output of saved) await saveFirstOutput([output]);
          } finally {
            void releaseOutputs(reply.outputs.slice(saved.length));
          }
          if (failure) throw new Error(`${failure.name}: ${failure.error}`);
          show(ended);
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
