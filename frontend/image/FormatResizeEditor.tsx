// Format & Resize: converts one image to any editor format and resizes it in one action.
// The worker reads, resizes and encodes; the page only holds the settings.
import { useEffect, useState, type KeyboardEvent } from "react";
import { FormatPickerDialog } from "../shell/formats/FormatPickerDialog";
import { editorFormats, formatFromMediaType, formatLabel } from "../shell/formats/formats";
import { DownloadIcon } from "../shell/icons";
import { failureAlert, failureReason } from "../shell/processing/failureText";
import { resizeImages } from "../shell/generated/imageCommands";
import { saveFirstOutput } from "../shell/saving/saveFirstOutput";
import type { SingleFileToolProps } from "../shell/workspace/toolView";
import { FormatButton } from "./FormatButton";
import { PixelField } from "./PixelField";
import { ActionButton } from "../shell/ActionButton";
import { QualitySlider } from "./QualitySlider";
import { StripMetadataField } from "./StripMetadataField";
import { LinkIcon, UnlinkIcon } from "./formatToolIcons";
import { probeImageSize } from "./preview/useImageSize";
import "./formatTools.css";
import { showAlert } from "../shell/dialogs/alerts";

// A dimension field: a number, or empty while the field is cleared.
export type Dimension = number | "";

export interface NaturalSize {
  width: number;
  height: number;
}

const isUsable = (side: Dimension): side is number => side !== "" && side !== 0;

// The other side for a linked edit, always from the natural proportions; halves round up.
export function linkedSide(edited: number, editedNatural: number, otherNatural: number): number {
  return Math.round((edited * otherNatural) / editedNatural);
}

function fieldValue(text: string): Dimension {
  if (text.trim() === "") return "";
  const value = Number(text);
  return Number.isFinite(value) ? value : "";
}

export function FormatResizeEditor({ file }: SingleFileToolProps) {
  const [format, setFormat] = useState(() => formatFromMediaType(file.type));
  const [quality, setQuality] = useState(90);
  const [stripMetadata, setStripMetadata] = useState(true);
  const [width, setWidth] = useState<Dimension>(800);
  const [height, setHeight] = useState<Dimension>(600);
  const [natural, setNatural] = useState<NaturalSize | null>(null);
  // Why the worker could not read the image: its size is unknown and nothing can be made.
  const [unreadable, setUnreadable] = useState<string | null>(null);
  const [linked, setLinked] = useState(true);
  const [processing, setProcessing] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);

  useEffect(() => {
    let current = true;
    probeImageSize(file).then(
      (size) => {
        if (!current) return;
        setNatural(size);
        setWidth(size.width);
        setHeight(size.height);
      },
      (error: unknown) => {
        if (!current) return;
        console.warn("Image size error:", error);
        setUnreadable(failureReason(error));
        setWidth("");
        setHeight("");
      },
    );
    return () => {
      current = false;
    };
  }, [file]);

  const editWidth = (text: string) => {
    const value = fieldValue(text);
    setWidth(value);
    if (linked && isUsable(value) && natural) setHeight(linkedSide(value, natural.width, natural.height));
  };
  const editHeight = (text: string) => {
    const value = fieldValue(text);
    setHeight(value);
    if (linked && isUsable(value) && natural) setWidth(linkedSide(value, natural.height, natural.width));
  };

  const valid = isUsable(width) && isUsable(height) && unreadable === null;

  const process = async () => {
    if (unreadable !== null) return;
    if (!isUsable(width) || !isUsable(height)) {
      void showAlert("Please enter valid dimensions");
      return;
    }
    setProcessing(true);
    try {
      const { outputs } = await resizeImages([file], {
        width,
        height,
        maintainAspectRatio: linked,
        format,
        naming: "editor",
        quality,
        stripMetadata,
      });
      await saveFirstOutput(outputs);
    } catch (error) {
      console.error("Processing failed:", error);
      void showAlert(failureAlert("Failed to process image. Please try again.", error));
    } finally {
      setProcessing(false);
    }
  };

  // Enter in a dimension field processes, like the button (and reaches its guard).
  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !processing) void process();
  };

  return (
    <div className="format-tool">
      <section className="format-tool__section" aria-labelledby="editor-format-heading">
        <h3 id="editor-format-heading" className="tool-heading">
          Format &amp; Quality
        </h3>

        <div className="tool-field">
          <span className="tool-label">Convert to Format</span>
          <FormatButton label={formatLabel(editorFormats, format)} onClick={() => setPickerOpen(true)} />
        </div>

        <div className="tool-field">
          <QualitySlider id="editor-quality" value={quality} min={1} max={100} onChange={setQuality} />
          <p className="format-tool__hint">Higher quality = larger file size</p>
        </div>

        <StripMetadataField checked={stripMetadata} onChange={setStripMetadata} />
      </section>

      <section className="format-tool__section" aria-labelledby="editor-resize-heading">
        <div className="format-tool__section-row">
          <h3 id="editor-resize-heading" className="tool-heading">
            Resize
          </h3>
          <button
            type="button"
            className={`format-tool__link${linked ? " format-tool__link--on" : ""}`}
            aria-pressed={linked}
            title={linked ? "Width and height keep the image's proportions" : "Width and height are independent"}
            onClick={() => setLinked(!linked)}
          >
            {linked ? <LinkIcon size={16} /> : <UnlinkIcon size={16} />}
            {linked ? "Linked" : "Unlinked"}
          </button>
        </div>
        <div className="format-tool__pair">
          <PixelField
            id="editor-width"
            label="Width (px)"
            inputMode="numeric"
            value={width}
            placeholder={unreadable ? "size unknown" : undefined}
            disabled={unreadable !== null}
            onChange={editWidth}
            onKeyDown={onFieldKey}
          />
          <PixelField
            id="editor-height"
            label="Height (px)"
            inputMode="numeric"
            value={height}
            placeholder={unreadable ? "size unknown" : undefined}
            disabled={unreadable !== null}
            onChange={editHeight}
            onKeyDown={onFieldKey}
          />
        </div>
        {unreadable ? (
          <p className="format-tool__unreadable" role="alert">
            Image size unknown: {unreadable}
          </p>
        ) : null}
      </section>

      <ActionButton
        className="format-tool__action"
        icon={DownloadIcon}
        busy={processing}
        busyLabel="Processing..."
        disabled={processing || !valid}
        onClick={() => void process()}
      >
        Process &amp; Download
      </ActionButton>

      <FormatPickerDialog
        open={pickerOpen}
        formats={editorFormats}
        value={format}
        onSelect={setFormat}
        onClose={() => setPickerOpen(false)}
      />
    </div>
  );
}
