// Asks for the password of a PDF that needs one to open, in the look of the Remove Password
// tool; the password goes to the worker exactly as typed.
import { useId } from "react";
import { LockIcon } from "../../shell/icons";
import { PasswordInput } from "./PasswordInput";

export interface PasswordPromptProps {
  fileName: string;
  password: string;
  // The last password given did not open the file.
  wrong: boolean;
  onChange: (password: string) => void;
  onSubmit: () => void;
}

export function PasswordPrompt({ fileName, password, wrong, onChange, onSubmit }: PasswordPromptProps) {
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
      <PasswordInput
        id={field}
        value={password}
        onChange={onChange}
        onEnter={() => {
          if (!blank) onSubmit();
        }}
        invalid={wrong}
        describedBy={wrong ? `${field}-wrong` : undefined}
      />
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
