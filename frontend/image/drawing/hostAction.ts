// Running a drawing tool's action: the host's worker draws the full-resolution result from
// the original file's bytes and names it, and the host saves it in the same call (the call
// options the view passes on ask for that). A failure of either step is logged with the
// tool's prefix and kept, as a sentence about the file, for the view to show.
import { useCallback, useRef, useState } from "react";
import { failureReason } from "../../shell/processing/failureText";
import type { ProcessingReply } from "../../shell/processing/runProcessing";

// What the view passes to its typed call.
export interface SavingCall {
  save: true;
}

export interface HostAction {
  processing: boolean;
  // The last failure's text, until the next run starts.
  error: string | null;
  // Runs one of the worker's commands (a typed call given `call`), whose output is saved.
  run(command: (call: SavingCall) => Promise<ProcessingReply<unknown>>): Promise<void>;
}

export function useHostAction(logPrefix: string): HostAction {
  const [processing, setProcessing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);

  const run = useCallback(
    async (command: (call: SavingCall) => Promise<ProcessingReply<unknown>>) => {
      if (busy.current) return;
      busy.current = true;
      setProcessing(true);
      setError(null);
      try {
        const reply = await command({ save: true });
        if ((reply.saved ?? []).length === 0) throw new Error("The worker produced no file");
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
