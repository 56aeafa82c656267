// The full-width action button of a tool: its icon and label, or a spinning icon and the
// busy label while the action runs.
import type { ReactNode } from "react";
import { LoaderIcon, type IconComponent } from "../shell/icons";

export interface ActionButtonProps {
  icon: IconComponent;
  busy: boolean;
  busyLabel: string;
  disabled: boolean;
  onClick: () => void;
  variant?: "primary" | "success" | "outline";
  children: ReactNode;
}

export function ActionButton({
  icon: Icon,
  busy,
  busyLabel,
  disabled,
  onClick,
  variant = "primary",
  children,
}: ActionButtonProps) {
  return (
    <button
      type="button"
      className={`button pdf-action pdf-action--${variant}`}
      disabled={disabled}
      onClick={onClick}
    >
      {busy ? <LoaderIcon size={18} className="spin" /> : <Icon size={18} />}
      {busy ? busyLabel : children}
    </button>
  );
}
