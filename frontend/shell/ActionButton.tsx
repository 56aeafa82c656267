// The accent button that starts a tool's action: its icon and label, or a spinning icon and
// the busy label while the action runs. `className` gives its look and layout (the full-width
// button of a form view, the wide button of a drawing tool's action row, a PDF tool's button).
import type { ReactNode } from "react";
import { LoaderIcon, type IconComponent } from "./icons";

export interface ActionButtonProps {
  icon: IconComponent;
  busy: boolean;
  busyLabel: string;
  disabled: boolean;
  onClick: () => void;
  className: string;
  children: ReactNode;
}

export function ActionButton({ icon: Icon, busy, busyLabel, disabled, onClick, className, children }: ActionButtonProps) {
  return (
    <button type="button" className={`button ${className}`} disabled={disabled} aria-busy={busy} onClick={onClick}>
      {busy ? <LoaderIcon size={18} className="spin" /> : <Icon size={18} />}
      {busy ? busyLabel : children}
    </button>
  );
}
