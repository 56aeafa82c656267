// Files the program was asked to open (its command line, a later launch, a file manager's
// "Open With"). The host lists them under tokens and hands over each one once by its token;
// the page never names a path. They then go to the intake like chosen files.
import { useEffect } from "react";
import { invoke, isDesktopShell, listen } from "../ipc";
import { offerFiles, type FileKind } from "./classifyFile";
import { showAlert } from "../dialogs/alerts";

export const OPENED_FILES_EVENT = "opened-files://new";

interface OpenedEntry {
  token?: string;
  name: string;
  mediaType?: string;
  error?: string;
}

export interface OpenedBatch {
  batch: number;
  files: OpenedEntry[];
}

export interface ReadBatch {
  files: File[];
  // One sentence for each file that could not be opened.
  errors: string[];
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The batch's files, in launch order, as Files with the media type the host gave them.
export async function readBatch(batch: OpenedBatch): Promise<ReadBatch> {
  const result: ReadBatch = { files: [], errors: [] };
  for (const entry of batch.files) {
    if (typeof entry.token !== "string") {
      result.errors.push(entry.error ?? `Cannot open ${entry.name}`);
      continue;
    }
    try {
      const bytes = await invoke<ArrayBuffer>("plugin:opened-files|read", { token: entry.token });
      result.files.push(new File([bytes], entry.name, { type: entry.mediaType ?? "" }));
    } catch (error) {
      result.errors.push(errorText(error));
    }
  }
  return result;
}

// Calls onBatch with the batch waiting now and with each one announced later, once each; a
// batch overtaken by a newer launch is dropped. Returns the function that stops watching.
export function watchOpenedFiles(onBatch: (read: ReadBatch) => void): () => void {
  let active = true;
  let latest = 0;
  const take = (batch: OpenedBatch | null | undefined) => {
    if (!active || !batch || typeof batch.batch !== "number" || batch.batch <= latest) return;
    latest = batch.batch;
    void readBatch(batch).then((read) => {
      if (active && batch.batch === latest) onBatch(read);
    });
  };
  const unlisten = listen<OpenedBatch>(OPENED_FILES_EVENT, (event) => take(event.payload));
  // Listening first: a launch between the two calls is then seen by one or both.
  void unlisten
    .then(() => invoke<OpenedBatch | null>("plugin:opened-files|pending"))
    .then(take)
    .catch((error: unknown) => console.error("Opened files:", error));
  return () => {
    active = false;
    void unlisten.then((stop) => stop()).catch(() => {});
  };
}

// Hands the opened files to onFilesSelected through the intake's rules and texts; files that
// could not be read are reported first. onFilesSelected must keep its identity (a new one
// would watch again and report the batch's failures twice).
export function useOpenedFiles(onFilesSelected: (files: File[], kind: FileKind) => void): void {
  useEffect(() => {
    if (!isDesktopShell()) return;
    return watchOpenedFiles(({ files, errors }) => {
      if (errors.length > 0) void showAlert(errors.join("\n"));
      offerFiles(files, onFilesSelected);
    });
  }, [onFilesSelected]);
}
