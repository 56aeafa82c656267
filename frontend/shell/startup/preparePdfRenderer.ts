// Second start-up step: get the processing worker (which parses and renders PDFs) going
// while the user is still on the intake screen. Outside the host there is nothing to
// prepare. A worker that will not start is not a start-up failure: the host starts a fresh
// one on the first processing call, and that call reports its own error to the tool.
import { isDesktopShell } from "../ipc";
import { prepareWorker } from "../processing/runProcessing";
import { waitForReady } from "./notifications";

export async function preparePdfRenderer(): Promise<void> {
  await waitForReady();
  if (!isDesktopShell()) return;
  try {
    await prepareWorker();
  } catch (error) {
    console.error("Failed to prepare the PDF renderer:", error);
  }
}
