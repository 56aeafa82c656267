// Running a drawing tool's action: the host's worker draws the full-resolution result from
// the original file's bytes and names it; the page hands that output to saveOutput and frees
// it once saved. A failure is logged with the tool's prefix and kept for the view to show.
import { useCallback, useRef, useState } from "react";
import { releaseOutputs, runProcessing } from "../../shell/processing/runProcessing";
import { saveOutput } from "../../shell/saving/saveOutput";
import { hostInputFor } from "./hostInput";

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "Unknown error";
}

// Makes the output and starts its save; resolves once the worker has answered (the save
// itself is not waited for).
export async function makeAndSave(
  command: string,
  args: Record<string, unknown>,
  files: File[],
): Promise<void> {
  const inputs = await Promise.all(files.map(hostInputFor));
  const { outputs } = await runProcessing(command, args, inputs);
  const [output] = outputs;
  if (!output) {
    void releaseOutputs(outputs);
    throw new Error("The worker produced no file");
  }
  void saveOutput(output).finally(() => releaseOutputs(outputs));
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
        setError(errorText(failure));
      } finally {
        busy.current = false;
        setProcessing(false);
      }
    },
    [logPrefix],
  );

  return { processing, error, run };
}
