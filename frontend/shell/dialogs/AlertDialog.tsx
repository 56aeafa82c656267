// The in-page message dialog: the text given to showAlert with one "OK" button, in the app's
// own look. Focus starts on OK; Enter and Escape close it; Tab stays on it.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { closeAlert, onAlerts } from "./alerts";
import { ModalDialog } from "./ModalDialog";

export function AlertDialogHost() {
  const [texts, setTexts] = useState<readonly string[]>([]);
  useEffect(() => onAlerts(setTexts), []);
  const [text] = texts;
  // A fresh dialog per message, so that focus moves to its OK each time.
  return text === undefined ? null : <AlertDialog key={texts.length + text} text={text} />;
}

function AlertDialog({ text }: { text: string }) {
  const ok = useRef<HTMLButtonElement>(null);

  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    closeAlert();
  };

  return (
    <ModalDialog
      onClose={closeAlert}
      initialFocus={ok}
      labelledBy="alert-dialog-text"
      role="alertdialog"
      overlayClassName="alert-dialog-overlay"
      className="alert-dialog"
      onKeyDown={onKey}
    >
      <p id="alert-dialog-text" className="alert-dialog__text">
        {text}
      </p>
      <div className="alert-dialog__actions">
        <button ref={ok} type="button" className="button alert-dialog__ok" onClick={closeAlert}>
          OK
        </button>
      </div>
    </ModalDialog>
  );
}
