// A labelled field that says what is wrong with its value under it, else its hint if any; the
// input is told which of the two describes it.
import type { ReactNode } from "react";

export interface FieldWithProblemProps {
  id: string;
  label: string;
  // The label is read by screen readers only.
  labelHidden?: boolean;
  problem: string | null;
  // The problem is read out as it changes while typing.
  problemLive?: boolean;
  hint?: string;
  input: (describedBy: string | undefined) => ReactNode;
}

export function FieldWithProblem({ id, label, labelHidden = false, problem, problemLive = false, hint, input }: FieldWithProblemProps) {
  const described = problem ? `${id}-problem` : hint ? `${id}-hint` : undefined;
  return (
    <div className="tool-field">
      <label className={labelHidden ? "visually-hidden" : "pdf-label"} htmlFor={id}>
        {label}
      </label>
      {input(described)}
      {problem ? (
        <p id={`${id}-problem`} className="range-error" aria-live={problemLive ? "polite" : undefined}>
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
