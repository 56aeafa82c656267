// "Select Operation": every tool for the kind, as a grid of buttons.
import { useRef } from "react";
import { useModalDialog } from "../dialogs/useModalDialog";
import { XIcon } from "../icons";
import type { FileKind } from "../intake/classifyFile";
import { toolsForKind } from "./toolCatalogue";

export interface ToolPickerDialogProps {
  open: boolean;
  kind: FileKind;
  onClose: () => void;
  onSelect: (toolId: string) => void;
}

export function ToolPickerDialog({ open, kind, onClose, onSelect }: ToolPickerDialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  useModalDialog(open, panel, onClose);

  if (!open) return null;
  const tools = toolsForKind(kind);
  // The overlay deliberately ignores clicks: only the close button or a choice closes it.
  return (
    <div className="dialog-overlay" data-testid="picker-overlay">
      <div
        ref={panel}
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="tool-picker-title"
        tabIndex={-1}
      >
        <header className="dialog__header">
          <div>
            <h2 id="tool-picker-title" className="dialog__title">
              Select Operation
            </h2>
            <p className="dialog__subtitle">Choose what you'd like to do with your {kind} file</p>
          </div>
          <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
            <XIcon size={18} />
          </button>
        </header>
        <div className="dialog__body">
          {tools.length === 0 ? (
            <p className="dialog__empty">No tools available for this file type</p>
          ) : (
            <div className="tool-grid">
              {tools.map(({ id, name, description, icon: Icon, isNew }) => (
                <button
                  key={id}
                  type="button"
                  className="tool-card"
                  data-tool-id={id}
                  onClick={() => {
                    onSelect(id);
                    onClose();
                  }}
                >
                  <span className="tool-card__icon">
                    <Icon size={20} />
                  </span>
                  <span className="tool-card__text">
                    <span className="tool-card__name">
                      {name}
                      {isNew && <span className="pill">New</span>}
                    </span>
                    <span className="tool-card__description">{description}</span>
                  </span>
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
