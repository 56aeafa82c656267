// The progress payloads the worker sends while a PDF command runs: a finished page, or a
// log line that the page writes to its own console at the worker's level.

import type { LogLine, PageProgress, PdfProgress } from "../shell/generated/pdfCommands";

export type PageProgressPayload = PageProgress;
export type LogLinePayload = LogLine;
export type PdfProgressPayload = PdfProgress;

function isLogLine(payload: unknown): payload is LogLinePayload {
  return (
    typeof payload === "object" &&
    payload !== null &&
    typeof (payload as LogLinePayload).message === "string"
  );
}

function isPageProgress(payload: unknown): payload is PageProgressPayload {
  return (
    typeof payload === "object" &&
    payload !== null &&
    typeof (payload as PageProgressPayload).page === "number" &&
    typeof (payload as PageProgressPayload).total === "number"
  );
}

export function logHostLine(line: LogLinePayload): void {
  if (line.level === "error") console.error(line.message);
  else if (line.level === "warn") console.warn(line.message);
  else console.log(line.message);
}

// A progress handler for runProcessing: log lines go to the console, pages to onPage.
export function pdfProgressHandler(
  onPage?: (progress: PageProgressPayload) => void,
): (payload: unknown) => void {
  return (payload) => {
    if (isLogLine(payload)) logHostLine(payload);
    else if (isPageProgress(payload)) onPage?.({ page: payload.page, total: payload.total });
  };
}
