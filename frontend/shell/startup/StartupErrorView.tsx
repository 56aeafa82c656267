// Replaces everything when a start-up step or a page fails: the error as text, nothing else.
export function errorToText(error: unknown): string {
  if (error instanceof Error) return error.toString();
  if (typeof error === "string") return error;
  try {
    return String(error);
  } catch {
    return "Unknown error";
  }
}

// With onContinue (an update that failed), a "Continue" button leads on to the page.
export function StartupErrorView({ error, onContinue }: { error: unknown; onContinue?: () => void }) {
  if (!onContinue) return <p className="error-view">{errorToText(error)}</p>;
  return (
    <div className="error-view">
      <p>{errorToText(error)}</p>
      <button type="button" className="button button--outline error-view__continue" onClick={onContinue}>
        Continue
      </button>
    </div>
  );
}

// What stays above the page after "Continue": the update error, as text.
export function UpdateErrorNotice({ error }: { error: unknown }) {
  return (
    <p role="alert" className="update-error-notice" style={{ margin: "0.5rem 1rem", color: "var(--destructive)" }}>
      {errorToText(error)}
    </p>
  );
}
