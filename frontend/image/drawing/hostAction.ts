// Running a drawing tool's action: the host's worker draws the full-resolution result from
// the original file's bytes and names it; the page saves that output and frees it. A failure
// of either step is logged with the tool's prefix and kept, as a sentence about the file,
// for the view to show.
import { useCallback, useRef, useState } from "react";
import { failureReason } from "../../shell/processing/failureText";
import { runProcessing } from "../../shell/processing/runProcessing";
import { saveFirstOutput } from "../../shell/saving/saveFirstOutput";

// Makes the output and saves it; resolves with the name it was saved under.
export async function makeAndSave(
  command: string,
  args: Record<string, unknown>,
  files: File[],
): Promise<string> {
  const { outputs } = await runProcessing(command, args, files);
  return (await saveFirstOutput(outputs)).savedName;
}

export interface HostAction {
  processing: boolean;
  // The last failure's text, until the next run starts.
  error: string | null;
  run(command: string, args: Record<string, unknown>, files: File[]): Promise<void>;
}

export function useHostAction(logPrefix: string): HostAction {
  const [processing, setProcessing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);

  const run = useCallback(
    async (command: string, args: Record<string, unknown>, files: File[]) => {
      if (busy.current) return;
      busy.current = true;
      setProcessing(true);
      setError(null);
      try {
        await makeAndSave(command, args, files);
      } catch (failure) {
        console.error(logPrefix, failure);
        setError(failureReason(failure));
      } finally {
        busy.current = false;
        setProcessing(false);
      }
    },
    [logPrefix],
  );

  return { processing, error, run };
}
