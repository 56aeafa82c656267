// Asks for the password of a PDF that needs one to open, in the look of the Remove Password
// tool; the password goes to the worker exactly as typed.
import { useId, useState } from "react";
import { LockIcon } from "../../shell/icons";

export interface PasswordPromptProps {
  fileName: string;
  password: string;
  // The last password given did not open the file.
  wrong: boolean;
  onChange: (password: string) => void;
  onSubmit: () => void;
}

export function PasswordPrompt({ fileName, password, wrong, onChange, onSubmit }: PasswordPromptProps) {
  const [revealed, setRevealed] = useState(false);
  const field = useId();
  const blank = password.trim() === "";
  return (
    <div className="pdf-panel">
      <p className="pdf-protected-line">
        <LockIcon size={16} className="inline-icon" /> {fileName} is password protected
      </p>
      <label className="pdf-label" htmlFor={field}>
        Password
      </label>
      <div className="pdf-password">
        <input
          id={field}
          className="pdf-input pdf-password__input"
          type={revealed ? "text" : "password"}
          placeholder="Enter PDF password"
          autoComplete="off"
          spellCheck={false}
          value={password}
          aria-invalid={wrong}
          aria-describedby={wrong ? `${field}-wrong` : undefined}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !blank) onSubmit();
          }}
        />
        <button type="button" className="pdf-password__toggle" onClick={() => setRevealed((r) => !r)}>
          {revealed ? "Hide" : "Show"}
        </button>
      </div>
      {wrong ? (
        <p id={`${field}-wrong`} className="range-error" role="alert">
          Incorrect password
        </p>
      ) : null}
      <button type="button" className="button pdf-action pdf-action--primary" disabled={blank} onClick={onSubmit}>
        Open PDF
      </button>
    </div>
  );
}
