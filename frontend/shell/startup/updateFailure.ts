// An update that failed (check, download or installation) does not hold up the program: the
// failure is kept here, the start-up goes on, and the root shows it with a way on to the
// intake screen. The next start checks again.
let failure: { error: unknown } | undefined;

export function recordUpdateFailure(error: unknown): void {
  failure = { error };
}

export function updateFailure(): { error: unknown } | undefined {
  return failure;
}

export function resetUpdateFailureForTests(): void {
  failure = undefined;
}
