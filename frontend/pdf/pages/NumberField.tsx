// A number field that says what is wrong with the value under it, else its hint if any.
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
    <div className="tool-field">
      <label className="pdf-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="pdf-input"
        type="number"
        min={min}
        step={step}
        value={value}
        disabled={disabled}
        aria-invalid={problem !== null}
        aria-describedby={problem ? `${id}-problem` : hint ? `${id}-hint` : undefined}
        onChange={(event) => onChange(event.target.value)}
      />
      {problem ? (
        <p id={`${id}-problem`} className="range-error">
          {problem}
        </p>
      ) : hint ? (
        <p id={`${id}-hint`} className="pdf-hint">
          {hint}
        </p>
      ) : null}
    </div>
  );
}
