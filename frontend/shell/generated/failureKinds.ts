// Generated from worker/commands.json by tools/frontend_tables; do not edit.
// The kinds of failure a processing call rejects with (HostError.kind).

export type FailureKind =
  | "input"
  | "password"
  | "usage"
  | "limit"
  | "deadline"
  | "internal";

export const FAILURE_KINDS: readonly FailureKind[] = ["input", "password", "usage", "limit", "deadline", "internal"];

/** Kinds where trying the same call again may succeed. */
export const RETRY_MAY_HELP: readonly FailureKind[] = ["deadline", "internal"];
