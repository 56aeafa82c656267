// "Select Operation": every tool for the kind, as a grid of buttons.
import { ModalDialog } from "../dialogs/ModalDialog";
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
  if (!open) return null;
  const tools = toolsForKind(kind);
  return (
    <ModalDialog onClose={onClose} labelledBy="tool-picker-title" overlayTestId="picker-overlay">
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
    </ModalDialog>
  );
}
