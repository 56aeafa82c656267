// Split PDF: the first chosen file cut into parts, all saved together as <base>-split.zip:
// every page (the default), ranges, every N pages, cuts chosen between thumbnails, the
// top-level bookmarks or a largest size. The worker splits, names the parts and packs.
import { useEffect, useState } from "react";
import { DownloadIcon, ForkIcon } from "../shell/icons";
import { failureAlert } from "../shell/processing/failureText";
import { countPdfPages, splitPdf, type SplitPdfOptions } from "../shell/generated/pdfCommands";
import { savedName } from "../shell/saving/savedName";
import type { MultiFileToolProps } from "../shell/workspace/toolView";
import { ActionButton } from "../shell/ActionButton";
import { pdfProgressHandler, type PageProgressPayload } from "./hostProgress";
import { InfoBox } from "./InfoBox";
import { PageProgress } from "./PageProgress";
import { rangeText } from "./pages/pageRanges";
import { NumberField } from "./pages/NumberField";
import { RangeField, rangeReady } from "./pages/RangeField";
import { partsFromCuts, SplitPoints } from "./pages/SplitPoints";
import { useThumbnails } from "./pages/thumbnailCache";
import { FileIcon } from "./pdfIcons";
import "./pdfTools.css";
import "./pages/pages.css";
import { showAlert } from "../shell/dialogs/alerts";

export type SplitChoice = "pages" | "ranges" | "every" | "points" | "bookmarks" | "size";

const CHOICES: { value: SplitChoice; title: string; text: string }[] = [
  { value: "pages", title: "Every page", text: "Each page becomes a PDF of its own" },
  { value: "ranges", title: "By ranges", text: "One PDF per range you type" },
  { value: "every", title: "Every N pages", text: "Parts of the same number of pages" },
  { value: "points", title: "At chosen points", text: "Click between the pages where a part should end" },
  { value: "bookmarks", title: "By bookmarks", text: "One PDF per top-level bookmark, named by its title" },
  { value: "size", title: "By size (MB)", text: "Parts no larger than the size you give" },
];

export interface SplitSettings {
  choice: SplitChoice;
  ranges: string;
  every: string;
  maxSizeMb: string;
  cuts: ReadonlySet<number>;
}

function wholeNumber(text: string, min: number, max: number): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const value = Number(text);
  return value >= min && value <= max ? value : null;
}

function sizeNumber(text: string): number | null {
  if (!/^\s*\d*(\.\d+)?\s*$/.test(text) || text.trim() === "") return null;
  const value = Number(text);
  return value >= 0.1 && value <= 100000 ? value : null;
}

// The worker's arguments for the settings, or null while they are not complete.
export function splitOptions(settings: SplitSettings, pageCount: number | null): SplitPdfOptions | null {
  switch (settings.choice) {
    case "pages":
    case "bookmarks":
      return { mode: settings.choice };
    case "ranges":
      return rangeReady(settings.ranges, pageCount) ? { mode: "ranges", ranges: settings.ranges.trim() } : null;
    case "every": {
      const every = wholeNumber(settings.every, 1, 100000);
      return every === null ? null : { mode: "every", every };
    }
    case "points":
      return pageCount === null || settings.cuts.size === 0
        ? null
        : { mode: "ranges", ranges: rangeText(partsFromCuts(settings.cuts, pageCount)) };
    case "size": {
      const maxSizeMb = sizeNumber(settings.maxSizeMb);
      return maxSizeMb === null ? null : { mode: "size", maxSizeMb };
    }
  }
}

export function SplitPdfTool({ files }: MultiFileToolProps) {
  const file = files[0] as File | undefined;
  const [splitting, setSplitting] = useState(false);
  const [progress, setProgress] = useState<PageProgressPayload | null>(null);
  const [choice, setChoice] = useState<SplitChoice>("pages");
  const [ranges, setRanges] = useState("");
  const [every, setEvery] = useState("2");
  const [maxSizeMb, setMaxSizeMb] = useState("10");
  const [cuts, setCuts] = useState<ReadonlySet<number>>(new Set());
  const [pageCount, setPageCount] = useState<number | null>(null);
  // Thumbnails only once the cuts are asked for.
  const thumbnails = useThumbnails(choice === "points" && file ? file : null);
  const knownCount = pageCount ?? thumbnails?.pageCount ?? null;

  useEffect(() => {
    if (!file) return;
    let current = true;
    countPdfPages(file).then(
      ({ result }) => {
        if (current) setPageCount(result.pageCount);
      },
      // A file that cannot be counted is refused by the split itself, with its reason.
      () => {},
    );
    return () => {
      current = false;
    };
  }, [file]);

  const options = splitOptions({ choice, ranges, every, maxSizeMb, cuts }, knownCount);

  const split = async () => {
    if (!file) {
      void showAlert("Please select a PDF file to split");
      return;
    }
    if (!options) return;
    setSplitting(true);
    setProgress(null);
    try {
      savedName(
        await splitPdf(file, options, { onProgress: pdfProgressHandler(setProgress), save: true }),
      );
    } catch (error) {
      console.error("Failed to split PDF:", error);
      void showAlert(failureAlert("Failed to split PDF. Please try again.", error));
    } finally {
      setSplitting(false);
      setProgress(null);
    }
  };

  const toggleCut = (after: number) =>
    setCuts((current) => {
      const next = new Set(current);
      if (next.has(after)) next.delete(after);
      else next.add(after);
      return next;
    });

  const everyProblem =
    choice === "every" && wholeNumber(every, 1, 100000) === null ? "Enter a whole number of pages, 1 or more" : null;
  const sizeProblem = choice === "size" && sizeNumber(maxSizeMb) === null ? "Enter a size of at least 0.1 MB" : null;

  return (
    <div className="pdf-tool">
      <InfoBox icon={ForkIcon} title="Split PDF">
        Split the selected PDF into individual pages.
      </InfoBox>

      <div className="tool-field">
        <p className="pdf-label">Selected File</p>
        <div className="pdf-file-box">
          <FileIcon size={18} className="pdf-file-box__icon" />
          <span className="pdf-file-box__name" title={file?.name}>
            {file ? file.name : "No file selected"}
          </span>
          {knownCount !== null ? (
            <span className="pdf-file-box__meta">
              {knownCount} page{knownCount === 1 ? "" : "s"}
            </span>
          ) : null}
        </div>
      </div>

      <fieldset className="tool-field pdf-fieldset">
        <legend className="pdf-label">Split Into</legend>
        <div className="pdf-modes split-choices">
          {CHOICES.map(({ value, title, text }) => (
            <label key={value} className={`pdf-mode${choice === value ? " pdf-mode--checked" : ""}`}>
              <input
                type="radio"
                name="split-choice"
                value={value}
                checked={choice === value}
                disabled={splitting || !file}
                onChange={() => setChoice(value)}
              />
              <span className="pdf-mode__text">
                <span className="pdf-mode__title">{title}</span>
                <span className="pdf-mode__line">{text}</span>
              </span>
            </label>
          ))}
        </div>
      </fieldset>

      {choice === "ranges" ? (
        <RangeField
          label="Page Ranges"
          value={ranges}
          onChange={setRanges}
          pageCount={knownCount}
          disabled={splitting}
          hint="One PDF per range: 1-3, 5, 8- (to the end), -4 (from the start)"
        />
      ) : null}

      {choice === "every" ? (
        <NumberField
          id="split-every"
          label="Pages per Part"
          value={every}
          onChange={setEvery}
          min={1}
          step={1}
          problem={everyProblem}
          disabled={splitting}
        />
      ) : null}

      {choice === "size" ? (
        <NumberField
          id="split-size"
          label="Largest Part (MB)"
          value={maxSizeMb}
          onChange={setMaxSizeMb}
          min={0.1}
          step={0.1}
          problem={sizeProblem}
          hint="A single page larger than this becomes a part of its own."
          disabled={splitting}
        />
      ) : null}

      {choice === "points" && thumbnails ? (
        <div className="tool-field">
          {thumbnails.error && thumbnails.pageCount === null ? (
            <p className="range-error">The pages could not be shown; type ranges instead.</p>
          ) : knownCount !== null ? (
            <>
              <SplitPoints
                set={thumbnails}
                pageCount={knownCount}
                cuts={cuts}
                onToggle={toggleCut}
                disabled={splitting}
              />
              <p className="split-parts" aria-live="polite">
                {cuts.size === 0 ? (
                  <span className="pdf-muted">Click between two pages to end a part there.</span>
                ) : (
                  <>
                    <span className="pdf-label">Parts: </span>
                    {rangeText(partsFromCuts(cuts, knownCount))}
                  </>
                )}
              </p>
            </>
          ) : (
            <p className="pdf-muted" role="status">
              Loading pages...
            </p>
          )}
        </div>
      ) : null}

      {splitting && progress ? (
        <PageProgress page={progress.page} total={progress.total} />
      ) : null}

      <ActionButton
        className="pdf-action pdf-action--primary"
        icon={DownloadIcon}
        busy={splitting}
        busyLabel="Splitting..."
        disabled={splitting || !file || options === null}
        onClick={() => void split()}
      >
        Split &amp; Download as ZIP
      </ActionButton>
    </div>
  );
}
