// "Show in Folder" for a file a tool has saved: the host reveals it in the desktop's file
// manager. The page names only the saved file's name (what saveOutput resolves with); the
// host looks for it in the Downloads folder and shows only files it has saved there itself.
// Rejects with the host's sentence when the file cannot be shown.
import { invoke } from "../ipc";

export async function revealSavedFile(savedName: string): Promise<void> {
  await invoke<null>("plugin:opener|reveal_item_in_dir", { name: savedName });
}
