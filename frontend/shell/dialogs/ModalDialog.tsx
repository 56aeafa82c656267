// The overlay and panel of a modal dialog, with useModalDialog's keyboard handling. The
// overlay deliberately ignores clicks: only the dialog's own controls close it.
import { useRef, type KeyboardEventHandler, type ReactNode, type RefObject } from "react";
import { useModalDialog } from "./useModalDialog";

export interface ModalDialogProps {
  onClose: () => void;
  // Where focus goes when it opens, else the panel.
  initialFocus?: RefObject<HTMLElement | null>;
  labelledBy: string;
  role?: "dialog" | "alertdialog";
  overlayClassName?: string;
  className?: string;
  overlayTestId?: string;
  onKeyDown?: KeyboardEventHandler<HTMLDivElement>;
  children: ReactNode;
}

export function ModalDialog({
  onClose,
  initialFocus,
  labelledBy,
  role = "dialog",
  overlayClassName,
  className,
  overlayTestId,
  onKeyDown,
  children,
}: ModalDialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  useModalDialog(true, panel, onClose, initialFocus);
  return (
    <div
      className={overlayClassName ? `dialog-overlay ${overlayClassName}` : "dialog-overlay"}
      data-testid={overlayTestId}
    >
      <div
        ref={panel}
        className={className ? `dialog ${className}` : "dialog"}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}
