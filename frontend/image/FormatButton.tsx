// The full-width button that shows the chosen output format and opens the format picker.
import { ChevronDownIcon } from "./formatToolIcons";

export interface FormatButtonProps {
  label: string;
  onClick: () => void;
  disabled?: boolean;
}

export function FormatButton({ label, onClick, disabled = false }: FormatButtonProps) {
  return (
    <button type="button" className="format-tool__format-button" disabled={disabled} onClick={onClick}>
      <span>{label}</span>
      <ChevronDownIcon size={16} className="format-tool__format-chevron" />
    </button>
  );
}
