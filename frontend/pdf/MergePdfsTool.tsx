// Merge PDFs: the pages of every listed file (all, or the range given beside it), file after
// file in the shown order, into "merged.pdf". The worker copies the pages; the page keeps the
// list, its order and each file's range, and shows each file's first page.
import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { DownloadIcon, MergeIcon, PlusIcon, XIcon } from "../shell/icons";
import { failureAlert } from "../shell/processing/failureText";
import { HostError } from "../shell/ipc";
import { mergePdfs } from "../shell/generated/pdfCommands";
import { savedName } from "../shell/saving/savedName";
import type { MultiFileToolProps } from "../shell/workspace/toolView";
import { ActionButton } from "../shell/ActionButton";
import { InfoBox } from "./InfoBox";
import { PageThumb } from "./pages/PageThumb";
import { RangeField, rangeReady } from "./pages/RangeField";
import { FIRST_PAGE_WIDTH, useThumbnails } from "./pages/thumbnailCache";
import "./pdfTools.css";
import "./pages/pages.css";
import { showAlert } from "../shell/dialogs/alerts";

interface Entry {
  key: number;
  file: File;
  // "" for every page.
  range: string;
}

// The files' ranges as the worker takes them: one per file, in order, joined by ";".
export function mergeRanges(ranges: readonly string[]): string {
  return ranges.some((range) => range.trim() !== "") ? ranges.map((range) => range.trim()).join(";") : "";
}

// Each file's first page and range field (a hook of the row); the page count for the field comes with the
// thumbnail.
function useMergeRange({ entry, onChange, disabled, onCount }: {
  entry: Entry;
  onChange: (range: string) => void;
  disabled: boolean;
  onCount: (key: number, count: number | null) => void;
}) {
  const first = useThumbnails(entry.file, { pages: "1", width: FIRST_PAGE_WIDTH });
  const count = first?.pageCount ?? null;
  const { key } = entry;
  useEffect(() => onCount(key, count), [onCount, key, count]);
  return {
    picture: (
      <span className="merge-first-page">
        {first?.error ? null : <PageThumb thumb={first?.thumbs[0]} width={40} height={52} />}
      </span>
    ),
    field: (
      <div className="merge-range">
        <RangeField
          label={`Pages of ${entry.file.name}`}
          labelHidden
          value={entry.range}
          onChange={onChange}
          pageCount={count}
          emptyMeansAll
          placeholder={count === null ? "All pages" : `All ${count} page${count === 1 ? "" : "s"}`}
          disabled={disabled}
        />
      </div>
    ),
  };
}

function MergeRow({ entry, position, last, onMove, onRemove, onRange, onCount, disabled }: {
  entry: Entry;
  position: number;
  last: boolean;
  onMove: (by: -1 | 1) => void;
  onRemove: () => void;
  onRange: (range: string) => void;
  onCount: (key: number, count: number | null) => void;
  disabled: boolean;
}) {
  const { picture, field } = useMergeRange({ entry, onChange: onRange, disabled, onCount });
  return (
    <li className="pdf-merge-row pdf-merge-row--pages">
      <span className="pdf-merge-row__badge">{position + 1}</span>
      {picture}
      <span className="pdf-merge-row__name" title={entry.file.name}>
        {entry.file.name}
      </span>
      <button
        type="button"
        className="pdf-merge-row__move"
        aria-label={`Move ${entry.file.name} up`}
        disabled={position === 0}
        onClick={() => onMove(-1)}
      >
        ↑
      </button>
      <button
        type="button"
        className="pdf-merge-row__move"
        aria-label={`Move ${entry.file.name} down`}
        disabled={last}
        onClick={() => onMove(1)}
      >
        ↓
      </button>
      <button
        type="button"
        className="pdf-merge-row__remove"
        aria-label={`Remove ${entry.file.name}`}
        onClick={onRemove}
      >
        <XIcon size={16} />
      </button>
      {field}
    </li>
  );
}

// The worker's sentence names a source by its place ("PDF 2 is protected by a password; …"),
// as the command line shows it; the failure says which file it is about, and the user knows
// that file by its name.
export function namingSources(error: unknown, sources: readonly File[]): unknown {
  if (!(error instanceof HostError) || error.file === undefined) return error;
  const source = sources[error.file];
  const place = `PDF ${error.file + 1}`;
  if (!source) return error;
  const named = error.message.startsWith(place)
    ? source.name + error.message.slice(place.length)
    : `${source.name}: ${error.message}`;
  return new HostError(named, error.kind, error.file);
}

// Adding or removing files puts the list back into the order the files were added.
function identityOrder(count: number): number[] {
  return Array.from({ length: count }, (_, i) => i);
}

export function MergePdfsTool({ files: handedIn }: MultiFileToolProps) {
  const nextKey = useRef(handedIn.length);
  const [entries, setEntries] = useState<Entry[]>(() =>
    handedIn.map((file, key) => ({ key, file, range: "" })),
  );
  const [order, setOrder] = useState<number[]>(() => identityOrder(handedIn.length));
  const [merging, setMerging] = useState(false);
  const [counts, setCounts] = useState<ReadonlyMap<number, number | null>>(new Map());
  const chooser = useRef<HTMLInputElement>(null);
  const noteCount = useCallback(
    (key: number, count: number | null) =>
      setCounts((current) => (current.get(key) === count ? current : new Map(current).set(key, count))),
    [],
  );
  const setRange = (key: number, range: string) =>
    setEntries((current) => current.map((entry) => (entry.key === key ? { ...entry, range } : entry)));

  const onChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = Array.from(event.target.files ?? []);
    // Let the same file be chosen again next time.
    event.target.value = "";
    const kept = chosen.filter((file) => file.type === "application/pdf");
    if (kept.length === 0) return;
    const added = kept.map((file) => ({ key: nextKey.current++, file, range: "" }));
    const next = [...entries, ...added];
    setEntries(next);
    setOrder(identityOrder(next.length));
  };

  const remove = (position: number) => {
    const next = entries.filter((_, i) => i !== order[position]);
    setEntries(next);
    setOrder(identityOrder(next.length));
  };

  const move = (position: number, by: -1 | 1) => {
    const target = position + by;
    if (target < 0 || target >= order.length) return;
    const next = [...order];
    [next[position], next[target]] = [next[target], next[position]];
    setOrder(next);
  };

  const merge = async () => {
    if (entries.length < 2) {
      void showAlert("Please add at least 2 PDF files to merge");
      return;
    }
    const inOrder = order.map((i) => entries[i].file);
    const ranges = mergeRanges(order.map((i) => entries[i].range));
    setMerging(true);
    try {
      savedName(await mergePdfs(inOrder, ranges ? { ranges } : {}, { save: true }));
    } catch (error) {
      console.error("Failed to merge PDFs:", error);
      void showAlert(failureAlert("Failed to merge PDFs. Please try again.", namingSources(error, inOrder)));
    } finally {
      setMerging(false);
    }
  };

  const enough = entries.length >= 2;
  const rangesReady = entries.every((entry) => rangeReady(entry.range, counts.get(entry.key) ?? null, true));

  return (
    <div className="pdf-tool">
      <input
        ref={chooser}
        type="file"
        accept=".pdf"
        multiple
        className="visually-hidden"
        tabIndex={-1}
        aria-hidden="true"
        data-testid="merge-chooser"
        onChange={onChosen}
      />
      <InfoBox icon={MergeIcon} title="Merge PDFs">
        Combine multiple PDFs into a single file. Reorder by moving up/down.
      </InfoBox>

      {enough ? (
        <div className="tool-field">
          <p className="pdf-label">Files to Merge ({entries.length})</p>
          <ol className="pdf-merge-list" aria-label="Files to merge">
            {order.map((index, position) => {
              const entry = entries[index];
              return (
                <MergeRow
                  key={entry.key}
                  entry={entry}
                  position={position}
                  last={position === order.length - 1}
                  onMove={(by) => move(position, by)}
                  onRemove={() => remove(position)}
                  onRange={(range) => setRange(entry.key, range)}
                  onCount={noteCount}
                  disabled={merging}
                />
              );
            })}
          </ol>
        </div>
      ) : null}

      <button
        type="button"
        className="button pdf-add-button"
        onClick={() => chooser.current?.click()}
      >
        <PlusIcon size={18} />
        Add More PDFs
      </button>

      {enough ? null : (
        <p className="pdf-note">Add at least 2 PDF files to enable merging.</p>
      )}

      <ActionButton
        className="pdf-action pdf-action--primary"
        icon={DownloadIcon}
        busy={merging}
        busyLabel="Merging..."
        disabled={merging || !enough || !rangesReady}
        onClick={() => void merge()}
      >
        Merge &amp; Download
      </ActionButton>
    </div>
  );
}
