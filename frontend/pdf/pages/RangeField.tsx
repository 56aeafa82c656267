// A page-range text field that says what is wrong with the range as it is typed, in the
// worker's own sentences, before anything is sent.
import { useId } from "react";
import { FieldWithProblem } from "./FieldWithProblem";
import { pageRangeProblem } from "./pageRanges";

export interface RangeFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  // Null while unknown: the syntax is checked, not the pages' existence.
  pageCount: number | null;
  // An empty field stands for every page (merge, rendering); else it is an error.
  emptyMeansAll?: boolean;
  placeholder?: string;
  hint?: string;
  disabled?: boolean;
  // The label is read by screen readers only (the merge rows name the file instead).
  labelHidden?: boolean;
  id?: string;
}

export function RangeField({
  label,
  value,
  onChange,
  pageCount,
  emptyMeansAll = false,
  placeholder = "1-3, 5, 8-",
  hint,
  disabled = false,
  labelHidden = false,
  id,
}: RangeFieldProps) {
  const own = useId();
  const field = id ?? own;
  // An untouched field that may not be empty only asks; it is not wrong yet.
  const problem = value === "" && !emptyMeansAll ? null : pageRangeProblem(value, pageCount, { emptyMeansAll });
  return (
    <FieldWithProblem
      id={field}
      label={label}
      labelHidden={labelHidden}
      problem={problem}
      problemLive
      hint={hint}
      input={(describedBy) => (
        <input
          id={field}
          className="pdf-input"
          type="text"
          inputMode="text"
          autoComplete="off"
          spellCheck={false}
          placeholder={placeholder}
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

// Whether a range field's value may be sent.
export function rangeReady(value: string, pageCount: number | null, emptyMeansAll = false): boolean {
  return pageRangeProblem(value, pageCount, { emptyMeansAll }) === null;
}
