// A PDF password field with its Show/Hide button; Enter submits. The password goes on exactly
// as typed.
import { useState } from "react";

export interface PasswordInputProps {
  id: string;
  value: string;
  onChange: (password: string) => void;
  // Called on Enter; the owner decides whether the password may go now.
  onEnter: () => void;
  invalid?: boolean;
  describedBy?: string;
}

export function PasswordInput({ id, value, onChange, onEnter, invalid, describedBy }: PasswordInputProps) {
  const [revealed, setRevealed] = useState(false);
  return (
    <div className="pdf-password">
      <input
        id={id}
        className="pdf-input pdf-password__input"
        type={revealed ? "text" : "password"}
        placeholder="Enter PDF password"
        autoComplete="off"
        spellCheck={false}
        value={value}
        aria-invalid={invalid}
        aria-describedby={describedBy}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") onEnter();
        }}
      />
      <button type="button" className="pdf-password__toggle" onClick={() => setRevealed((r) => !r)}>
        {revealed ? "Hide" : "Show"}
      </button>
    </div>
  );
}
