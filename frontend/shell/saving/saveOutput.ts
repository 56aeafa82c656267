// Saving one finished output. An output made by the host stays in the host and is written
// into Downloads by it; a Blob made in the page is offered through the platform's save
// dialog where there is one, else downloaded (the host stores downloads in Downloads).
// A save that fails rejects with the reason (after logging it), so that no tool reports a
// file as saved when it is not; it resolves with the name the file was saved under, which the
// page's saved notice then shows.
import { invoke } from "../ipc";
import { announceSaved } from "./savedNotices";

// An output kept by the host, as a processing reply lists it.
export interface HostOutput {
  id: string;
  name: string;
  mediaType: string;
  size: number;
}

export function isHostOutput(output: unknown): output is HostOutput {
  return (
    typeof output === "object" &&
    output !== null &&
    !(output instanceof Blob) &&
    typeof (output as HostOutput).id === "string"
  );
}

interface SaveFilePickerOptions {
  suggestedName?: string;
  types?: { description: string; accept: Record<string, string[]> }[];
}
interface WritableFile {
  write(data: Blob): Promise<void>;
  close(): Promise<void>;
}
interface SaveFileHandle {
  createWritable(): Promise<WritableFile>;
}
type SaveFilePicker = (options: SaveFilePickerOptions) => Promise<SaveFileHandle>;

function saveFilePicker(): SaveFilePicker | undefined {
  const picker = (window as unknown as { showSaveFilePicker?: SaveFilePicker }).showSaveFilePicker;
  return typeof picker === "function" ? picker.bind(window) : undefined;
}

async function saveThroughDialog(picker: SaveFilePicker, blob: Blob, name: string): Promise<void> {
  const handle = await picker({
    suggestedName: name,
    types: [{ description: "All Files", accept: { "*/*": ["."] } }],
  });
  const writable = await handle.createWritable();
  await writable.write(blob);
  await writable.close();
}

function isAbort(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as Error).name === "AbortError";
}

// The web view drops a download whose link is activated before the previous one has got
// going (links activated one task apart already lose all but the last; 10 ms apart all
// arrive). Activations are therefore spaced, so back-to-back saves (a batch) all reach the
// Downloads folder.
export const DOWNLOAD_SPACING_MS = 150;

let downloadQueue: Promise<void> = Promise.resolve();
let lastActivation = Number.NEGATIVE_INFINITY;

function waitForTurn(): Promise<void> {
  const wait = lastActivation + DOWNLOAD_SPACING_MS - Date.now();
  return wait > 0 ? new Promise((resolve) => setTimeout(resolve, wait)) : Promise.resolve();
}

function downloadBlob(blob: Blob, name: string): Promise<void> {
  const done = downloadQueue.then(waitForTurn).then(() => {
    lastActivation = Date.now();
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.style.display = "none";
    document.body.appendChild(link);
    try {
      link.click();
    } finally {
      URL.revokeObjectURL(url);
      link.remove();
    }
  });
  downloadQueue = done.catch(() => {});
  return done;
}

export async function saveOutput(output: Blob, suggestedName: string): Promise<string>;
export async function saveOutput(output: HostOutput, suggestedName?: string): Promise<string>;
export async function saveOutput(output: Blob | HostOutput, suggestedName?: string): Promise<string> {
  const savedName = await writeOutput(output, suggestedName);
  announceSaved(savedName);
  return savedName;
}

// Saves a host output and lets it go in the same call (the output is done with once saved).
export async function saveAndRelease(output: HostOutput, suggestedName?: string): Promise<string> {
  const savedName = await writeOutput(output, suggestedName, true);
  announceSaved(savedName);
  return savedName;
}

async function writeOutput(
  output: Blob | HostOutput,
  suggestedName?: string,
  release = false,
): Promise<string> {
  if (isHostOutput(output)) {
    try {
      // The host writes the output under its own name unless the tool renames it, and may
      // take another when that one is already in Downloads.
      const reply = await invoke<{ name?: unknown } | null>("plugin:processing|save", {
        id: output.id,
        ...(suggestedName === undefined ? {} : { name: suggestedName }),
        ...(release ? { release: true } : {}),
      });
      return typeof reply?.name === "string" && reply.name !== "" ? reply.name : (suggestedName ?? output.name);
    } catch (error) {
      console.error("Save file error:", error);
      throw error;
    }
  }

  const name = suggestedName ?? "";
  const picker = saveFilePicker();
  if (picker) {
    try {
      await saveThroughDialog(picker, output, name);
      return name;
    } catch (error) {
      // A dismissed dialog is not an error; either way the file still gets downloaded.
      if (!isAbort(error)) console.error("Save file error:", error);
    }
  }
  try {
    await downloadBlob(output, name);
  } catch (error) {
    console.error("Save file error:", error);
    throw error;
  }
  // The web view does not tell the page which name the download got.
  return name;
}
