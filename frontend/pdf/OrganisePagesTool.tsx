// Organise Pages: the first chosen PDF's pages as a grid of thumbnails to select, reorder,
// turn, delete, duplicate and add to from other PDFs; the worker then writes the new order
// (or only the selection) with the pages' links, annotations and fields.
import { useCallback, useEffect, useId, useMemo, useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";
import { DownloadIcon, LoaderIcon } from "../shell/icons";
import { organisePdf } from "../shell/generated/pdfCommands";
import { failureReason } from "../shell/processing/failureText";
import { savedName } from "../shell/saving/savedName";
import type { SingleFileToolProps } from "../shell/workspace/toolView";
import { ActionButton } from "../shell/ActionButton";
import { ErrorBox, type ToolError } from "./ErrorBox";
import { pdfProgressHandler, type PageProgressPayload } from "./hostProgress";
import { InfoBox } from "./InfoBox";
import { LoadingBox } from "./LoadingBox";
import { PageProgress } from "./PageProgress";
import {
  choose,
  clickPage,
  deleteSelection,
  duplicateSelection,
  initialState,
  insertPages,
  moveFocus,
  moveSelectionBy,
  moveSelectionTo,
  planOf,
  redo,
  rotateSelection,
  selectedPages,
  toggleFocused,
  undo,
  type OrganiserState,
  type PageItem,
} from "./pages/organiserState";
import { PageThumb } from "./pages/PageThumb";
import { PasswordPrompt } from "./pages/PasswordPrompt";
import { isPasswordFailure, thumbnailsOf, useThumbnails, type ThumbnailSet } from "./pages/thumbnailCache";
import { gapAt, VirtualGrid, type GridLayout } from "./pages/VirtualGrid";
import {
  CopyIcon,
  FilePlusIcon,
  OrganiseIcon,
  RedoIcon,
  RotateCcwIcon,
  RotateCwLineIcon,
  TrashIcon,
  UndoIcon,
} from "./pdfIcons";
import "./pdfTools.css";
import "./pages/pages.css";

const CELL_WIDTH = 112;
const CELL_HEIGHT = 168;
const THUMB_HEIGHT = 136;
// A press that moves further than this is a drag, not a click.
const DRAG_START_PX = 6;

type Naming = "organised" | "extracted";

interface Drag {
  id: number;
  x: number;
  y: number;
  moving: boolean;
  gap: { row: number; column: number; index: number } | null;
}

// Where inserted pages go: after the last selected page, else after the focused one, else at
// the end.
export function insertionGap(state: OrganiserState): number {
  let last = -1;
  state.pages.forEach((p, i) => {
    if (state.selected.has(p.id)) last = i;
  });
  if (last >= 0) return last + 1;
  return state.pages.length;
}

// The files and the plan the worker needs for `pages`: only the sources they use, the
// document always first.
export function organiseCall(sources: readonly File[], pages: readonly PageItem[]): { files: File[]; plan: string } {
  const used = [...new Set([0, ...pages.map((p) => p.source)])].sort((a, b) => a - b);
  const place = new Map(used.map((source, i) => [source, i]));
  return {
    files: used.map((source) => sources[source]),
    plan: planOf(pages.map((p) => ({ ...p, source: place.get(p.source)! }))),
  };
}

function countLine(state: OrganiserState): string {
  const pages = `${state.pages.length} page${state.pages.length === 1 ? "" : "s"}`;
  return state.selected.size > 0 ? `${pages} · ${state.selected.size} selected` : pages;
}

export function OrganisePagesTool({ file }: SingleFileToolProps) {
  const [password, setPassword] = useState("");
  const [attempt, setAttempt] = useState(0);
  const [openedWith, setOpenedWith] = useState("");
  const doc = useThumbnails(file, { password: openedWith, attempt });
  const [sources, setSources] = useState<File[]>([file]);
  // Null until the user changes something: the document as it opened.
  const [edited, setEdited] = useState<OrganiserState | null>(null);
  const [error, setError] = useState<ToolError | null>(null);
  const [saving, setSaving] = useState<Naming | null>(null);
  const [inserting, setInserting] = useState(false);
  const [progress, setProgress] = useState<PageProgressPayload | null>(null);
  const [layout, setLayout] = useState<GridLayout | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const justDragged = useRef(false);
  const grid = useRef<HTMLDivElement | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const shown = useRef(true);
  const idBase = useId();
  const optionId = (id: number) => `${idBase}-page-${id}`;

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  // The grid starts once the page count is known; thumbnails fill it as they come.
  const pageCount = doc?.pageCount ?? null;
  const opened = useMemo(() => (pageCount === null ? null : initialState(pageCount)), [pageCount]);
  const state = edited ?? opened;

  const inserted = useMemo(() => sources.slice(1).map((source) => thumbnailsOf(source)), [sources]);
  const [, setInsertedVersion] = useState(0);
  useEffect(() => {
    const stops = inserted.map((set) => set.watch(() => setInsertedVersion((v) => v + 1)));
    return () => stops.forEach((stop) => stop());
  }, [inserted]);

  const setsBySource: (ThumbnailSet | null)[] = [doc, ...inserted];
  const thumbOf = (item: PageItem) => setsBySource[item.source]?.thumbs[item.page - 1];

  const update = useCallback(
    (change: (state: OrganiserState) => OrganiserState) => {
      setEdited((current) => {
        const base = current ?? opened;
        return base ? change(base) : current;
      });
    },
    [opened],
  );

  const busy = saving !== null || inserting;
  const columns = layout?.columns ?? 1;

  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!state || busy) return;
    const steps: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns };
    const step = steps[event.key];
    if (step !== undefined) {
      event.preventDefault();
      if (event.altKey) update((s) => moveSelectionBy(s, step));
      else update((s) => moveFocus(s, step, event.shiftKey));
      return;
    }
    if (event.key === "Home" || event.key === "End") {
      event.preventDefault();
      update((s) => moveFocus(s, event.key === "Home" ? -s.pages.length : s.pages.length, event.shiftKey));
    } else if (event.key === " ") {
      event.preventDefault();
      update(toggleFocused);
    } else if (event.key === "Delete" || event.key === "Backspace") {
      event.preventDefault();
      update(deleteSelection);
    } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "a") {
      event.preventDefault();
      update((s) => choose(s, "all"));
    }
  };

  // Undo and redo answer anywhere but in a text field: after Delete the focused button may
  // be disabled, which leaves the focus on the page itself.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || busy || event.defaultPrevented) return;
      const target = event.target as HTMLElement | null;
      if (target?.closest("input, textarea, [contenteditable=true], [role=dialog], [role=alertdialog]")) return;
      const key = event.key.toLowerCase();
      if (key === "z") {
        event.preventDefault();
        update(event.shiftKey ? redo : undo);
      } else if (key === "y") {
        event.preventDefault();
        update(redo);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [busy, update]);

  // A point of the window in the grid's content.
  const gapUnder = (clientX: number, clientY: number) => {
    const element = grid.current;
    if (!element || !layout || !state) return null;
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const x = clientX - box.left - parseFloat(style.paddingLeft || "0") + element.scrollLeft;
    const y = clientY - box.top - parseFloat(style.paddingTop || "0") + element.scrollTop;
    return gapAt(layout, state.pages.length, x, y);
  };

  useEffect(() => {
    if (!drag) return;
    let pointer: { x: number; y: number } | null = null;
    const onMove = (event: PointerEvent) => {
      const current = dragRef.current;
      if (!current) return;
      const moved = Math.hypot(event.clientX - current.x, event.clientY - current.y) > DRAG_START_PX;
      if (!current.moving && !moved) return;
      if (!current.moving) {
        // Dragging a page outside the selection drags that page alone.
        update((s) => (s.selected.has(current.id) ? s : clickPage(s, current.id, "only")));
      }
      pointer = { x: event.clientX, y: event.clientY };
      const next = { ...current, moving: true, gap: gapUnder(event.clientX, event.clientY) };
      dragRef.current = next;
      setDrag(next);
    };
    const onUp = () => {
      const current = dragRef.current;
      dragRef.current = null;
      setDrag(null);
      if (current?.moving) {
        // The click that may follow this release is the drop, not a selection; no click
        // follows when the release is over another page.
        justDragged.current = true;
        setTimeout(() => {
          justDragged.current = false;
        }, 0);
        if (current.gap) {
          const at = current.gap.index;
          update((s) => moveSelectionTo(s, at));
        }
      }
    };
    // Held near the grid's top or bottom edge, a drag scrolls on by itself.
    const scroller = setInterval(() => {
      const element = grid.current;
      const current = dragRef.current;
      if (!element || !pointer || !current?.moving) return;
      const box = element.getBoundingClientRect();
      const by = pointer.y < box.top + 40 ? -24 : pointer.y > box.bottom - 40 ? 24 : 0;
      if (by === 0) return;
      element.scrollTop += by;
      const next = { ...current, gap: gapUnder(pointer.x, pointer.y) };
      dragRef.current = next;
      setDrag(next);
    }, 50);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    return () => {
      clearInterval(scroller);
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
    };
    // One set of listeners per press.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drag !== null]);

  const onInsertChosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const [chosen] = Array.from(event.target.files ?? []);
    event.target.value = "";
    if (!chosen || !state) return;
    if (chosen.type !== "application/pdf" && !/\.pdf$/i.test(chosen.name)) {
      setError({ message: "Failed to insert PDF", details: `${chosen.name} is not a PDF file.` });
      return;
    }
    setInserting(true);
    setError(null);
    try {
      const count = await thumbnailsOf(chosen).counted;
      if (!shown.current) return;
      const known = sources.indexOf(chosen);
      const source = known >= 0 ? known : sources.length;
      if (known < 0) setSources([...sources, chosen]);
      update((s) => insertPages(s, source, count, insertionGap(s)));
    } catch (failure) {
      console.error("[Organise Pages] Insert failed:", failure);
      setError({
        message: "Failed to insert PDF",
        details: isPasswordFailure(failure)
          ? `${chosen.name} is protected by a password; remove the password first.`
          : failureReason(failure),
      });
    } finally {
      setInserting(false);
    }
  };

  const save = async (naming: Naming) => {
    if (!state) return;
    const pages = naming === "extracted" ? selectedPages(state) : state.pages;
    if (pages.length === 0) return;
    const { files, plan } = organiseCall(sources, pages);
    setSaving(naming);
    setError(null);
    setProgress(null);
    console.log("[Organise Pages] Saving", naming, "pages:", pages.length);
    try {
      const reply = await organisePdf(
        files,
        { plan, naming, ...(openedWith ? { password: openedWith } : {}) },
        { onProgress: pdfProgressHandler(setProgress), save: true },
      );
      console.log("[Organise Pages] Saved " + savedName(reply));
    } catch (failure) {
      console.error("[Organise Pages] Save failed:", failure);
      setError({
        message: naming === "extracted" ? "Failed to extract pages" : "Failed to save PDF",
        details: failureReason(failure),
      });
    } finally {
      setSaving(null);
      setProgress(null);
    }
  };

  const loadFailed = doc?.error != null && state === null;
  const locked = loadFailed && isPasswordFailure(doc.error);
  const loading = state === null && !loadFailed;

  const openWithPassword = () => {
    setOpenedWith(password);
    setAttempt((a) => a + 1);
  };

  const focusIndex = state ? state.pages.findIndex((p) => p.id === state.focus) : -1;
  const dropMarker =
    drag?.moving && drag.gap && layout ? (
      <span
        className="page-grid__drop"
        aria-hidden="true"
        style={{
          left: drag.gap.column * (layout.cellWidth + layout.gap) - layout.gap / 2 - 2,
          top: drag.gap.row * (layout.cellHeight + layout.gap),
          height: layout.cellHeight,
        }}
      />
    ) : null;

  const renderCell = (index: number) => {
    const item = state!.pages[index];
    const selected = state!.selected.has(item.id);
    const focused = item.id === state!.focus;
    const from = item.source === 0 ? "" : `, page ${item.page} of ${sources[item.source].name}`;
    const turned = item.turn ? `, turned ${item.turn}°` : "";
    return (
      <div
        id={optionId(item.id)}
        role="option"
        aria-selected={selected}
        aria-label={`Page ${index + 1}${from}${turned}`}
        data-page-id={item.id}
        data-place={index + 1}
        className={`page-cell${selected ? " page-cell--selected" : ""}${focused ? " page-cell--focused" : ""}${
          drag?.moving && selected ? " page-cell--dragged" : ""
        }`}
        onPointerDown={(event) => {
          if (event.button !== 0 || busy) return;
          const started = { id: item.id, x: event.clientX, y: event.clientY, moving: false, gap: null };
          dragRef.current = started;
          setDrag(started);
        }}
        onClick={(event) => {
          grid.current?.focus();
          if (justDragged.current) {
            justDragged.current = false;
            return;
          }
          if (busy) return;
          const mode = event.shiftKey ? "range" : event.ctrlKey || event.metaKey ? "toggle" : "only";
          update((s) => clickPage(s, item.id, mode));
        }}
      >
        <span className="page-cell__picture">
          <PageThumb thumb={thumbOf(item)} turn={item.turn} width={CELL_WIDTH - 12} height={THUMB_HEIGHT - 8} />
        </span>
        <span className="page-cell__number">
          {index + 1}
          {item.source !== 0 ? <span className="page-cell__source"> · {sources[item.source].name}</span> : null}
        </span>
      </div>
    );
  };

  const none = !state || state.selected.size === 0;
  const tool = (label: string, Icon: typeof TrashIcon, onClick: () => void, disabled: boolean, iconOnly = false) => (
    <button
      type="button"
      className={`organiser-button${iconOnly ? " organiser-button--icon" : ""}`}
      aria-label={iconOnly ? label : undefined}
      title={label}
      disabled={disabled || busy}
      onClick={onClick}
    >
      <Icon size={16} />
      {iconOnly ? null : label}
    </button>
  );

  return (
    <div className="pdf-tool organiser">
      <input
        ref={chooser}
        type="file"
        accept=".pdf"
        className="visually-hidden"
        tabIndex={-1}
        aria-hidden="true"
        data-testid="organise-insert-chooser"
        onChange={(event) => void onInsertChosen(event)}
      />
      <InfoBox icon={OrganiseIcon} title="Organise Pages">
        Reorder, rotate, delete, duplicate and insert pages, then save a new PDF.
      </InfoBox>

      <ErrorBox error={error} />

      {loading ? (
        <LoadingBox title="Loading pages..." text="The page thumbnails appear as they are ready." />
      ) : null}

      {loadFailed && !locked ? (
        <ErrorBox error={{ message: "Failed to load PDF pages", details: failureReason(doc.error) }} />
      ) : null}

      {locked ? (
        <PasswordPrompt
          fileName={file.name}
          password={password}
          wrong={openedWith !== "" && /incorrect password/i.test(failureReason(doc.error))}
          onChange={setPassword}
          onSubmit={openWithPassword}
        />
      ) : null}

      {state ? (
        <>
          <div className="organiser-bar">
            <div className="organiser-bar__row">
              <div className="organiser-group" role="group" aria-labelledby={`${idBase}-select`}>
                <span id={`${idBase}-select`} className="organiser-bar__label">
                  Select
                </span>
                {(["all", "odd", "even", "none"] as const).map((choice) => (
                  <button
                    key={choice}
                    type="button"
                    className="organiser-chip"
                    disabled={busy || state.pages.length === 0}
                    onClick={() => update((s) => choose(s, choice))}
                  >
                    {choice[0].toUpperCase() + choice.slice(1)}
                  </button>
                ))}
              </div>
              <div className="organiser-group" role="group" aria-label="History">
                {tool("Undo", UndoIcon, () => update(undo), state.past.length === 0, true)}
                {tool("Redo", RedoIcon, () => update(redo), state.future.length === 0, true)}
              </div>
            </div>
            <div className="organiser-bar__row">
              <div className="organiser-group" role="group" aria-label="Change selected pages">
                {tool("Rotate left", RotateCcwIcon, () => update((s) => rotateSelection(s, -90)), none, true)}
                {tool("Rotate right", RotateCwLineIcon, () => update((s) => rotateSelection(s, 90)), none, true)}
                {tool("Duplicate", CopyIcon, () => update(duplicateSelection), none)}
                {tool("Delete", TrashIcon, () => update(deleteSelection), none)}
              </div>
              <button
                type="button"
                className="organiser-button"
                disabled={busy}
                title={none ? "Insert the pages of another PDF at the end" : "Insert the pages of another PDF after the selection"}
                onClick={() => chooser.current?.click()}
              >
                {inserting ? <LoaderIcon size={16} className="spin" /> : <FilePlusIcon size={16} />}
                Insert PDF
              </button>
            </div>
          </div>

          <p className="organiser-status" aria-live="polite">
            {countLine(state)}
            {doc && !doc.done && doc.pageCount ? (
              <span className="pdf-muted">
                {" "}
                · thumbnails {doc.thumbs.filter(Boolean).length} of {doc.pageCount}
              </span>
            ) : null}
          </p>

          {state.pages.length === 0 ? (
            <p className="pdf-note organiser-empty">
              No pages left. Undo to bring them back, or insert the pages of another PDF.
            </p>
          ) : (
            <VirtualGrid
              gridRef={grid}
              role="listbox"
              aria-label="Pages"
              aria-multiselectable="true"
              aria-activedescendant={state.focus !== null && focusIndex >= 0 ? optionId(state.focus) : undefined}
              tabIndex={0}
              className={drag?.moving ? "page-grid--dragging" : undefined}
              count={state.pages.length}
              cellWidth={CELL_WIDTH}
              cellHeight={CELL_HEIGHT}
              keepInView={focusIndex}
              renderCell={renderCell}
              overlay={dropMarker}
              onLayout={setLayout}
              onKeyDown={onGridKey}
            />
          )}

          <p className="pdf-hint">
            Click, Shift-click or Ctrl-click to select, and drag to move. Keys: arrows move, Space selects,
            Shift+arrows extend, Alt+arrows move the selection, Delete removes, Ctrl+Z undoes.
          </p>

          {saving && progress ? <PageProgress page={progress.page} total={progress.total} /> : null}

          <div className="organiser-actions">
            <ActionButton
              className="pdf-action pdf-action--primary"
              icon={DownloadIcon}
              busy={saving === "organised"}
              busyLabel="Saving..."
              disabled={busy || state.pages.length === 0}
              onClick={() => void save("organised")}
            >
              Save as PDF
            </ActionButton>
            <ActionButton
              className="pdf-action button--outline"
              icon={DownloadIcon}
              busy={saving === "extracted"}
              busyLabel="Extracting..."
              disabled={busy || none}
              onClick={() => void save("extracted")}
            >
              Extract selected
            </ActionButton>
          </div>
        </>
      ) : null}
    </div>
  );
}
