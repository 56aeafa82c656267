// "File Saved Successfully": a small panel at the lower right that closes itself.
import { useEffect, useRef, useState } from "react";
import { CircleCheckIcon, XIcon } from "../icons";

export const NOTICE_FADE_MS = 300;

export interface SavedFileNoticeProps {
  fileName: string;
  visible: boolean;
  onClose: () => void;
  duration?: number;
  // Shows a "Show in Folder" button that reveals the file in the desktop's file manager.
  onShowInFolder?: () => void;
}

// Each time the flag is set a fresh panel (with fresh timers) is mounted; clearing the
// flag unmounts it, which cancels whatever timer is pending.
export function SavedFileNotice({ visible, ...panel }: SavedFileNoticeProps) {
  return visible ? <NoticePanel {...panel} /> : null;
}

function NoticePanel({ fileName, onClose, duration = 5000, onShowInFolder }: Omit<SavedFileNoticeProps, "visible">) {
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

  return (
    <div className={`saved-notice${leaving ? " saved-notice--leaving" : ""}`} role="status">
      <CircleCheckIcon size={22} className="saved-notice__icon" />
      <div className="saved-notice__body">
        <p className="saved-notice__title">File Saved Successfully</p>
        <p className="saved-notice__text">
          <span className="saved-notice__name">{fileName}</span> has been saved to your Downloads
          folder.
        </p>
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
