// "Show in Folder" for files a tool has saved: the host reveals them in the desktop's file
// manager, all in one window. The page names only the saved files' names (what saveOutput
// resolves with); the host looks for them in the Downloads folder and shows only files it has
// saved there itself. Rejects with the host's sentence when they cannot be shown (with no file
// manager at all it says where they are).
import { invoke } from "../ipc";

export async function revealSavedFiles(savedNames: readonly string[]): Promise<void> {
  const args = savedNames.length === 1 ? { name: savedNames[0] } : { names: [...savedNames] };
  await invoke<null>("plugin:opener|reveal_item_in_dir", args);
}

export const revealSavedFile = (savedName: string): Promise<void> => revealSavedFiles([savedName]);

// The Downloads folder's path, asked once (null where the host cannot say).
let folder: Promise<string | null> | undefined;
export function downloadsFolder(): Promise<string | null> {
  folder ??= invoke<unknown>("plugin:path|resolve_directory", { directory: "downloads" }).then(
    (path) => (typeof path === "string" && path !== "" ? path : null),
    () => null,
  );
  return folder;
}

// Forgets the folder asked before (tests).
export function forgetDownloadsFolder(): void {
  folder = undefined;
}
