// What the user reads when a host call fails. The worker words its failures as sentences
// about the user's file ("PDF 2 is protected by a password; remove the password first"),
// and those are shown. Texts that carry library detail (temporary paths, parser or engine
// internals, C++ type names) mean nothing to the user: a plain sentence is shown instead. The
// caller logs the raw error, so the detail is in the console. Whether a retry may help is
// the failure's kind (HostError.kind), never its wording.
import { RETRY_MAY_HELP } from "../generated/failureKinds";
import { HostError } from "../ipc";

export const PLAIN_FAILURE = "This file could not be processed. The details are in the log.";

// Library detail that must not reach the user.
const JARGON = [
  /\/tmp\//,
  /json\.exception/i,
  /@ (error|warning|fatal)\//i,
  /\b(std|Magick|MagickCore|Magick\+\+|MagickLib|nlohmann|qpdf|QPDF\w*|poppler|cairo|tarnwick)::/i,
  /\b(basic_string|bad_alloc|bad_array_new_length|bad_optional_access|bad_variant_access)\b/,
  /\b(QPDFExc|QPDFSystemError)\b/,
  /\bno (en|de)code delegate\b/,
];

function rawText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "";
}

// The worker's texts may begin with a file name, so only the full stop is added.
function asSentence(text: string): string {
  const trimmed = text.trim();
  return /[.!?]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}

export function isLibraryJargon(text: string): boolean {
  return JARGON.some((pattern) => pattern.test(text));
}

// Whether trying the same action again may succeed: the worker stopped or ran out of time,
// or the call never reached the host.
export function retryMayHelp(error: unknown): boolean {
  if (!(error instanceof HostError) || error.kind === undefined) return false;
  return error.kind === "transport" || RETRY_MAY_HELP.includes(error.kind);
}

// The failure as one sentence for the user; `plain` stands in for a text that is none.
export function failureReason(error: unknown, plain = PLAIN_FAILURE): string {
  const text = rawText(error);
  return text.trim() === "" || isLibraryJargon(text) ? plain : asSentence(text);
}

// The tool's own invitation to try again, kept only where a second try may succeed.
const TRY_AGAIN = /\s*Please try again\.$/;

// A tool's own failure text. When another try may help it is shown as it is; otherwise it
// loses "Please try again." and is followed by the reason (a damaged file, a wrong format or
// a too-large image stays so however often it is tried).
export function failureAlert(toolText: string, error: unknown): string {
  if (retryMayHelp(error)) return toolText;
  return `${toolText.replace(TRY_AGAIN, "")}\n\n${failureReason(error)}`;
}
