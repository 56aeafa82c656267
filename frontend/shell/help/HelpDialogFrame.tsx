// The frame both help dialogs share: a header with its close button, a scrolling body and a
// footer button that opens the other one.
import { useRef, type ReactNode } from "react";
import { ModalDialog } from "../dialogs/ModalDialog";
import { XIcon } from "../icons";
import { closeHelp, openHelp, type HelpDialog } from "./helpDialogs";

export interface HelpDialogFrameProps {
  titleId: string;
  className?: string;
  // The header's text: the title (with `titleId`) and what stands under it.
  heading: ReactNode;
  other: { dialog: HelpDialog; label: string };
  children: ReactNode;
}

export function HelpDialogFrame({ titleId, className, heading, other, children }: HelpDialogFrameProps) {
  const close = useRef<HTMLButtonElement>(null);
  return (
    <ModalDialog
      onClose={closeHelp}
      initialFocus={close}
      labelledBy={titleId}
      overlayClassName="help-overlay"
      className={className ? `help-dialog ${className}` : "help-dialog"}
    >
      <header className="dialog__header">
        {heading}
        <button ref={close} type="button" className="icon-button" aria-label="Close" onClick={closeHelp}>
          <XIcon size={18} />
        </button>
      </header>
      <div className="dialog__body help-dialog__body" tabIndex={0}>
        {children}
      </div>
      <footer className="help-dialog__footer">
        <button type="button" className="text-button" onClick={() => openHelp(other.dialog)}>
          {other.label}
        </button>
      </footer>
    </ModalDialog>
  );
}
