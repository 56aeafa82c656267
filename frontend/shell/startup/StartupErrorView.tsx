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

export function StartupErrorView({ error }: { error: unknown }) {
  return <p className="error-view">{errorToText(error)}</p>;
}
