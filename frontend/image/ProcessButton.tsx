// The full-width accent button that starts a tool's action: its icon and label, or a spinning
// icon and the busy label while the action runs.
import type { ReactNode } from "react";
import { LoaderIcon, type IconComponent } from "../shell/icons";

export interface ProcessButtonProps {
  icon: IconComponent;
  busy: boolean;
  busyLabel: string;
  disabled: boolean;
  onClick: () => void;
  children: ReactNode;
}

export function ProcessButton({ icon: Icon, busy, busyLabel, disabled, onClick, children }: ProcessButtonProps) {
  return (
    <button
      type="button"
      className="button format-tool__action"
      disabled={disabled}
      aria-busy={busy}
      onClick={onClick}
    >
      {busy ? <LoaderIcon size={18} className="spin" /> : <Icon size={18} />}
      {busy ? busyLabel : children}
    </button>
  );
}
