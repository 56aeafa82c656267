// The page's saved notice: shown after every save, naming the file that was written.
import { useEffect, useState } from "react";
import { SavedFileNotice } from "./SavedFileNotice";
import { onSaved } from "./savedNotices";

export function SavedNoticeHost() {
  const [saved, setSaved] = useState<{ name: string; count: number } | null>(null);
  useEffect(() => onSaved((name) => setSaved((last) => ({ name, count: (last?.count ?? 0) + 1 }))), []);
  return (
    <SavedFileNotice
      key={saved?.count ?? 0}
      fileName={saved?.name ?? ""}
      visible={saved !== null}
      onClose={() => setSaved(null)}
    />
  );
}
