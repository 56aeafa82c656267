// The page's saved notice: shown after every save (or once after saves made together),
// naming the file that was written or counting the files, with "Show in Folder" where the host
// can reveal them (a failure to reveal is told in a message). It is drawn in the slot the
// workspace offers, away from every tool's buttons, else in the window's lower right corner.
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { SavedFileNotice } from "./SavedFileNotice";
import { isDesktopShell } from "../ipc";
import { showAlert } from "../dialogs/alerts";
import { downloadsFolder, revealSavedFiles } from "./revealSavedFile";
import { onNoticeSlot, onSaved } from "./savedNotices";

// The host's refusals are its own sentences about the user's files (and may name the
// Downloads folder, wherever it is), so they are shown as they are.
function revealFailureText(failure: unknown): string {
  const text = (failure instanceof Error ? failure.message : String(failure)).trim();
  if (text === "") return "The files could not be shown.";
  return /[.!?]$/.test(text) ? text : `${text}.`;
}

function reveal(names: readonly string[]): void {
  revealSavedFiles(names).catch((failure: unknown) => {
    console.error("Show in Folder error:", failure);
    void showAlert(revealFailureText(failure));
  });
}

export function SavedNoticeHost() {
  const [saved, setSaved] = useState<{ names: readonly string[]; count: number } | null>(null);
  const [slot, setSlot] = useState<HTMLElement | null>(null);
  const [folder, setFolder] = useState<string | null>(null);
  useEffect(() => onSaved((names) => setSaved((last) => ({ names, count: (last?.count ?? 0) + 1 }))), []);
  useEffect(() => onNoticeSlot(setSlot), []);
  const desktop = isDesktopShell();
  useEffect(() => {
    if (!saved || !desktop) return;
    let live = true;
    void downloadsFolder().then((path) => live && setFolder(path));
    return () => {
      live = false;
    };
  }, [saved, desktop]);

  const names = saved?.names ?? [];
  const notice = (
    <SavedFileNotice
      key={saved?.count ?? 0}
      fileName={names[names.length - 1] ?? ""}
      savedCount={names.length}
      folder={folder}
      visible={saved !== null}
      onClose={() => setSaved(null)}
      onShowInFolder={saved && desktop ? () => reveal(names) : undefined}
    />
  );
  return slot ? createPortal(notice, slot) : notice;
}
