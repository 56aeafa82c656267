// The row under a drawing tool: the wide accent action button (muted while disabled, a
// spinner and the busy label while running), an optional "Reset", and the last failure.
import { useEffect, useRef, type ReactNode } from "react";
import type { IconComponent } from "../../shell/icons";
import { ActionButton } from "../../shell/ActionButton";
import { ResetIcon } from "./drawingIcons";

export interface ActionRowProps {
  icon: IconComponent;
  label: ReactNode;
  busyLabel: string;
  busy: boolean;
  disabled: boolean;
  onAction: () => void;
  onReset?: () => void;
  error?: string | null;
  errorLead?: string;
}

export function ActionRow({
  icon,
  label,
  busyLabel,
  busy,
  disabled,
  onAction,
  onReset,
  error,
  errorLead = "The image could not be made:",
}: ActionRowProps) {
  // The row ends the tool, often below the visible part: a failure is brought into view.
  const failure = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (error) failure.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [error]);

  return (
    <div className="draw-tool__actions">
      <div className="draw-tool__action-row">
        <ActionButton
          icon={icon}
          busy={busy}
          busyLabel={busyLabel}
          disabled={disabled}
          onClick={onAction}
          className="draw-tool__primary"
        >
          {label}
        </ActionButton>
        {onReset && (
          <button type="button" className="button button--outline draw-tool__reset" onClick={onReset}>
            <ResetIcon size={16} />
            Reset
          </button>
        )}
      </div>
      {error && (
        <p ref={failure} className="draw-tool__error" role="alert">
          {errorLead} {error}
        </p>
      )}
    </div>
  );
}
