// The accent button that starts an image tool's action: its icon and label, or a spinning
// icon and the busy label while the action runs. `className` gives its layout (full width
// in the form views, the wide button of a drawing tool's action row).
import type { ReactNode } from "react";
import { LoaderIcon, type IconComponent } from "../shell/icons";

export interface ProcessButtonProps {
  icon: IconComponent;
  busy: boolean;
  busyLabel: string;
  disabled: boolean;
  onClick: () => void;
  className?: string;
  children: ReactNode;
}

export function ProcessButton({
  icon: Icon,
  busy,
  busyLabel,
  disabled,
  onClick,
  className = "format-tool__action",
  children,
}: ProcessButtonProps) {
  return (
    <button
      type="button"
      className={`button ${className}`}
      disabled={disabled}
      aria-busy={busy}
      onClick={onClick}
    >
      {busy ? <LoaderIcon size={18} className="spin" /> : <Icon size={18} />}
      {busy ? busyLabel : children}
    </button>
  );
}
