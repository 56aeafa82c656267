// The page's saved notice: shown after every save, naming the file that was written, with
// "Show in Folder" where the host can reveal it (a failure to reveal is told in an alert).
import { useEffect, useState } from "react";
import { SavedFileNotice } from "./SavedFileNotice";
import { isDesktopShell } from "../ipc";
import { failureReason } from "../processing/failureText";
import { revealSavedFile } from "./revealSavedFile";
import { onSaved } from "./savedNotices";
import { showAlert } from "../dialogs/alerts";

function reveal(name: string): void {
  revealSavedFile(name).catch((failure: unknown) => {
    console.error("Show in Folder error:", failure);
    void showAlert(failureReason(failure));
  });
}

export function SavedNoticeHost() {
  const [saved, setSaved] = useState<{ name: string; count: number } | null>(null);
  useEffect(() => onSaved((name) => setSaved((last) => ({ name, count: (last?.count ?? 0) + 1 }))), []);
  return (
    <SavedFileNotice
      key={saved?.count ?? 0}
      fileName={saved?.name ?? ""}
      visible={saved !== null}
      onClose={() => setSaved(null)}
      onShowInFolder={saved && isDesktopShell() ? () => reveal(saved.name) : undefined}
    />
  );
}
