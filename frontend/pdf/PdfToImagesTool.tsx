// Convert Files (PDF to images): the worker renders the first chosen PDF's pages and encodes
// them; one page is saved as an image, several as one ZIP archive.
import { useCallback, useEffect, useRef, useState } from "react";
import { FormatPickerDialog } from "../shell/formats/FormatPickerDialog";
import { pdfImageFormats } from "../shell/formats/formats";
import { DownloadIcon, ImageIcon } from "../shell/icons";
import { countPdfPages, pdfToImages } from "../shell/generated/pdfCommands";
import { failureReason } from "../shell/processing/failureText";
import { prepareWorker } from "../shell/processing/runProcessing";
import { savedName } from "../shell/saving/savedName";
import type { SingleFileToolProps } from "../shell/workspace/toolView";
import { ActionButton } from "../shell/ActionButton";
import { ErrorBox, type ToolError } from "./ErrorBox";
import { pdfProgressHandler, type PageProgressPayload } from "./hostProgress";
import { InfoBox } from "./InfoBox";
import { LoadingBox } from "./LoadingBox";
import { PageProgress } from "./PageProgress";
import { pagesChosen, parsePageRanges } from "./pages/pageRanges";
import { RangeField, rangeReady } from "./pages/RangeField";
import "./pdfTools.css";
import "./pages/pages.css";

type PageChoice = "" | "all" | "first" | "range";

function pageChoices(countText: string): [Exclude<PageChoice, "">, string][] {
  return [
    ["all", `All pages (${countText})`],
    ["first", "First page only"],
    ["range", "Page range"],
  ];
}

// Pages are parsed and rendered in the host's processing worker. The start-up sequence has
// already asked the host to start it; asking again when it runs changes nothing.
export const WORKER_SOURCE = "tarnwick-worker";

function formatLabel(value: string): string {
  return pdfImageFormats.find((f) => f.value === value)?.label ?? value.toUpperCase();
}

export function PdfToImagesTool({ file }: SingleFileToolProps) {
  const [format, setFormat] = useState("png");
  const [scale, setScale] = useState(2);
  const [pageCount, setPageCount] = useState<number | null>(null);
  const [pageChoice, setPageChoice] = useState<PageChoice>("");
  const [range, setRange] = useState("");
  // The first opening starts as soon as the view is shown.
  const [loading, setLoading] = useState(true);
  const [converting, setConverting] = useState(false);
  const [error, setError] = useState<ToolError | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [progress, setProgress] = useState<PageProgressPayload | null>(null);
  const workerSetUp = useRef(false);

  useEffect(() => {
    if (workerSetUp.current) return;
    workerSetUp.current = true;
    console.log("[PDF Converter] Initializing PDF worker...");
    prepareWorker()
      .then(() => console.log("[PDF Converter] Worker source set to:", WORKER_SOURCE))
      .catch((failure: unknown) =>
        console.error("[PDF Converter] Failed to set worker source:", failure),
      );
  }, []);

  useEffect(() => {
    let current = true;
    console.log("[PDF Converter] Loading PDF file...");
    countPdfPages(file)
      .then(({ result }) => {
        if (!current) return;
        console.log("[PDF Converter] PDF loaded successfully. Pages: " + result.pageCount);
        setPageCount(result.pageCount);
        setPageChoice("all");
        setError(null);
      })
      .catch((failure: unknown) => {
        if (!current) return;
        console.error("[PDF Converter] Error loading PDF:", failure);
        setError({ message: "Failed to load PDF file", details: failureReason(failure) });
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [file]);

  const convert = async () => {
    if (pageChoice === "") {
      setError({ message: "Please select which pages to convert" });
      return;
    }
    if (loading) {
      setError({
        message: "PDF is still loading",
        details: "Please wait for the PDF to finish loading before converting.",
      });
      return;
    }
    if (pageChoice === "range" && !rangeReady(range, pageCount)) return;
    // The settings of this moment; changes made while it runs apply to the next run.
    const run =
      pageChoice === "range"
        ? { format, scale, pages: "all" as const, range: range.trim() }
        : { format, scale, pages: pageChoice };
    const total =
      pageChoice === "range" ? pagesChosen(parsePageRanges(range, pageCount)) : pageChoice === "first" ? 1 : (pageCount ?? 0);
    setConverting(true);
    setError(null);
    setProgress({ page: 0, total });
    console.log("[PDF Converter] Starting conversion...", {
      file: file.name,
      format: run.format,
      scale: run.scale,
      pages: run.pages,
    });
    try {
      const name = savedName(
        await pdfToImages(file, run, { onProgress: pdfProgressHandler(setProgress), save: true }),
      );
      if (name.endsWith(".zip"))
        console.log("[PDF Converter] ZIP file downloaded successfully: " + name);
      else console.log("[PDF Converter] File downloaded successfully: " + name);
    } catch (failure) {
      console.error("[PDF Converter] Conversion failed:", failure);
      setError({ message: "Failed to convert PDF to images", details: failureReason(failure) });
    } finally {
      setConverting(false);
      setProgress(null);
    }
  };

  const closePicker = useCallback(() => setPickerOpen(false), []);
  const countText = pageCount === null ? "—" : String(pageCount);

  return (
    <div className="pdf-tool">
      <InfoBox icon={ImageIcon} title="Convert PDF to Images">
        Export PDF pages as high-quality images.
      </InfoBox>

      <ErrorBox error={error} />

      {loading ? (
        <LoadingBox title="Loading PDF..." text="Processing your file, please wait..." />
      ) : null}

      <div className="tool-field">
        <p className="pdf-file-line">
          <span className="pdf-label">File: </span>
          <span className="pdf-file-line__name">{file.name}</span>
        </p>
        {pageCount ? <p className="pdf-muted">Total pages: {pageCount}</p> : null}
      </div>

      <div className="tool-field">
        <p className="pdf-label" id="pdf-image-format-label">
          Image Format
        </p>
        <button
          type="button"
          className="pdf-select-button"
          aria-labelledby="pdf-image-format-label pdf-image-format-value"
          disabled={loading}
          onClick={() => setPickerOpen(true)}
        >
          <span id="pdf-image-format-value">{formatLabel(format)}</span>
          <span className="pdf-select-button__caret" aria-hidden="true">
            ▾
          </span>
        </button>
      </div>

      <div className="tool-field">
        <div className="tool-label-row">
          <label className="pdf-label" htmlFor="pdf-scale">
            Resolution Scale
          </label>
          <span className="tool-value">{scale}x</span>
        </div>
        <input
          id="pdf-scale"
          className="pdf-slider"
          type="range"
          min={1}
          max={4}
          step={0.5}
          value={scale}
          disabled={loading}
          onChange={(event) => setScale(Number(event.target.value))}
        />
        <p className="pdf-hint">Higher scale = better quality, larger file size</p>
      </div>

      <fieldset className="tool-field pdf-fieldset">
        <legend className="pdf-label">Pages to Convert</legend>
        <div className="pdf-radios">
          {pageChoices(countText).map(([value, label]) => (
            <label key={value} className="pdf-radio">
              <input
                type="radio"
                name="pdf-pages"
                value={value}
                checked={pageChoice === value}
                disabled={loading}
                onChange={() => setPageChoice(value)}
              />
              {label}
            </label>
          ))}
        </div>
      </fieldset>

      {pageChoice === "range" ? (
        <RangeField
          label="Pages"
          value={range}
          onChange={setRange}
          pageCount={pageCount}
          disabled={converting}
          hint="For example 1-3, 5, 8- (to the end)"
        />
      ) : null}

      {converting && progress ? (
        <PageProgress page={progress.page} total={progress.total} />
      ) : null}

      <ActionButton
        className="pdf-action pdf-action--primary"
        icon={DownloadIcon}
        busy={converting}
        busyLabel="Converting..."
        disabled={
          converting ||
          pageChoice === "" ||
          loading ||
          pageCount === null ||
          (pageChoice === "range" && !rangeReady(range, pageCount))
        }
        onClick={() => void convert()}
      >
        Convert &amp; Download
      </ActionButton>

      <FormatPickerDialog
        open={pickerOpen}
        formats={pdfImageFormats}
        value={format}
        onSelect={setFormat}
        onClose={closePicker}
      />
    </div>
  );
}
