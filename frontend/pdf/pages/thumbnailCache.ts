// Page thumbnails of the PDFs open in the workspace, kept while their File lives (a few
// files at most), filled as the worker sends each page, and shared by every view that shows
// the same pages. Watchers hear of new pages a few times a second, not once per page.
import { useCallback, useMemo, useSyncExternalStore } from "react";
import { pdfThumbnails, type PdfThumbnail } from "../../shell/generated/pdfCommands";
import { HostError } from "../../shell/ipc";
import { logHostLine } from "../hostProgress";

export class ThumbnailSet {
  pageCount: number | null = null;
  readonly thumbs: (PdfThumbnail | undefined)[] = [];
  done = false;
  error: unknown = null;
  // Bumped on every change, so a watcher can tell a new state from an old one.
  version = 0;
  readonly counted: Promise<number>;
  private readonly watchers = new Set<() => void>();
  private pending: ReturnType<typeof setTimeout> | null = null;
  private resolveCount!: (count: number) => void;
  private rejectCount!: (reason: unknown) => void;

  constructor(file: File, options: { pages: string; password: string; width: number }) {
    this.counted = new Promise((resolve, reject) => {
      this.resolveCount = resolve;
      this.rejectCount = reject;
    });
    // A failure is read from `error`; the promise only serves those who wait for the count.
    this.counted.catch(() => {});
    pdfThumbnails(
      file,
      { width: options.width, pages: options.pages, ...(options.password ? { password: options.password } : {}) },
      { onProgress: (payload) => this.take(payload) },
    ).then(
      ({ result }) => {
        this.setCount(result.pageCount);
        this.done = true;
        this.changed(true);
      },
      (error: unknown) => {
        this.error = error;
        this.done = true;
        this.rejectCount(error);
        this.changed(true);
      },
    );
  }

  private take(payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    if (typeof (payload as { message?: unknown }).message === "string") {
      logHostLine(payload as Parameters<typeof logHostLine>[0]);
      return;
    }
    const thumb = payload as PdfThumbnail;
    if (typeof thumb.page !== "number" || typeof thumb.image !== "string") return;
    this.setCount(thumb.pageCount);
    this.thumbs[thumb.page - 1] = thumb;
    this.changed(false);
  }

  private setCount(count: number): void {
    if (this.pageCount !== null || typeof count !== "number") return;
    this.pageCount = count;
    this.resolveCount(count);
  }

  private changed(now: boolean): void {
    this.version++;
    if (now) {
      if (this.pending) clearTimeout(this.pending);
      this.pending = null;
      for (const watch of this.watchers) watch();
      return;
    }
    this.pending ??= setTimeout(() => {
      this.pending = null;
      for (const watch of this.watchers) watch();
    }, 60);
  }

  watch(watcher: () => void): () => void {
    this.watchers.add(watcher);
    return () => void this.watchers.delete(watcher);
  }
}

export function isPasswordFailure(error: unknown): boolean {
  return error instanceof HostError && error.kind === "password";
}

// Whole documents for the organiser and the split points; the merge list asks for page "1".
export const GRID_WIDTH = 160;
export const FIRST_PAGE_WIDTH = 96;

const KEPT_FILES = 8;
const sets = new Map<File, Map<string, ThumbnailSet>>();

// The thumbnails of `pages` ("" for all) of the file. A set that failed is asked again (with
// the password given now); one that worked, or is still on its way, is shared.
export function thumbnailsOf(file: File, { pages = "", password = "", width = GRID_WIDTH } = {}): ThumbnailSet {
  let forFile = sets.get(file);
  if (forFile) sets.delete(file);
  forFile ??= new Map();
  // Most recently asked last, so the oldest file is let go first.
  sets.set(file, forFile);
  for (const old of [...sets.keys()].slice(0, Math.max(0, sets.size - KEPT_FILES))) sets.delete(old);
  const key = `${width}|${pages}`;
  const found = forFile.get(key);
  if (found && !found.error) return found;
  const made = new ThumbnailSet(file, { pages, password, width });
  forFile.set(key, made);
  return made;
}

// Test-only: forget every set.
export function forgetThumbnails(): void {
  sets.clear();
}

// The set a view shows, re-rendered as its pages arrive. `attempt` asks again after a failure.
export function useThumbnails(
  file: File | null,
  options: { pages?: string; password?: string; width?: number; attempt?: number } = {},
): ThumbnailSet | null {
  const { pages = "", password = "", width = GRID_WIDTH, attempt = 0 } = options;
  const set = useMemo(
    () => (file ? thumbnailsOf(file, { pages, password, width }) : null),
    // `attempt` only asks again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [file, pages, password, width, attempt],
  );
  useSyncExternalStore(
    useCallback((onChange: () => void) => (set ? set.watch(onChange) : () => {}), [set]),
    () => set?.version ?? 0,
  );
  return set;
}
