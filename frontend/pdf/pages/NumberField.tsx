// A number field that says what is wrong with the value under it, else its hint if any.
import { FieldWithProblem } from "./FieldWithProblem";

export interface NumberFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  min: number;
  step: number;
  problem: string | null;
  hint?: string;
  disabled?: boolean;
}

export function NumberField({ id, label, value, onChange, min, step, problem, hint, disabled = false }: NumberFieldProps) {
  return (
    <FieldWithProblem
      id={id}
      label={label}
      problem={problem}
      hint={hint}
      input={(describedBy) => (
        <input
          id={id}
          className="pdf-input"
          type="number"
          min={min}
          step={step}
          value={value}
          disabled={disabled}
          aria-invalid={problem !== null}
          aria-describedby={describedBy}
          onChange={(event) => onChange(event.target.value)}
        />
      )}
    />
  );
}
