// "File Saved Successfully": a small panel that closes itself. Its owner draws it where it
// covers no control (SavedNoticeHost: the workspace's sidebar). After several files at once it
// counts them instead of naming one.
import { Fragment, useEffect, useRef, useState } from "react";
import { CircleCheckIcon, XIcon } from "../icons";

export const NOTICE_FADE_MS = 300;

export interface SavedFileNoticeProps {
  fileName: string;
  visible: boolean;
  onClose: () => void;
  duration?: number;
  // Shows a "Show in Folder" button that reveals the file(s) in the desktop's file manager.
  onShowInFolder?: () => void;
  // How many files the save wrote (fileName is one of them); 1 unless given.
  savedCount?: number;
  // The Downloads folder's path, when known.
  folder?: string | null;
}

// Each time the flag is set a fresh panel (with fresh timers) is mounted; clearing the
// flag unmounts it, which cancels whatever timer is pending.
export function SavedFileNotice({ visible, ...panel }: SavedFileNoticeProps) {
  return visible ? <NoticePanel {...panel} /> : null;
}

// A name breaks only between its words and after "_", "-" and ".", never inside "(5)".
export function WrappedName({ name }: { name: string }) {
  const parts = name.split(/(?<=[_.-])/);
  return (
    <span className="saved-notice__name">
      {parts.map((part, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          {part}
        </Fragment>
      ))}
    </span>
  );
}

function NoticePanel({
  fileName,
  onClose,
  duration = 5000,
  onShowInFolder,
  savedCount = 1,
  folder,
}: Omit<SavedFileNoticeProps, "visible">) {
  const [leaving, setLeaving] = useState(false);
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  });

  useEffect(() => {
    if (leaving) {
      const timer = setTimeout(() => onCloseRef.current(), NOTICE_FADE_MS);
      return () => clearTimeout(timer);
    }
    const timer = setTimeout(() => setLeaving(true), duration);
    return () => clearTimeout(timer);
  }, [leaving, duration]);

  const place = folder ? <span className="saved-notice__folder">{folder}</span> : null;
  return (
    <div className={`saved-notice${leaving ? " saved-notice--leaving" : ""}`} role="status">
      <CircleCheckIcon size={22} className="saved-notice__icon" />
      <div className="saved-notice__body">
        <p className="saved-notice__title">{savedCount > 1 ? "Files Saved Successfully" : "File Saved Successfully"}</p>
        {savedCount > 1 ? (
          <p className="saved-notice__text">
            {savedCount} files saved to Downloads{place ? <> ({place})</> : null}.
          </p>
        ) : (
          <p className="saved-notice__text">
            <WrappedName name={fileName} /> has been saved to your Downloads folder
            {place ? <> ({place})</> : null}.
          </p>
        )}
        {onShowInFolder && (
          <button type="button" className="saved-notice__reveal" onClick={onShowInFolder}>
            Show in Folder
          </button>
        )}
      </div>
      <button
        type="button"
        className="icon-button saved-notice__close"
        aria-label="Close"
        onClick={() => setLeaving(true)}
      >
        <XIcon size={16} />
      </button>
    </div>
  );
}
