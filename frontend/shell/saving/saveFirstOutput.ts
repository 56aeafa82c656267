// Saves the one output of a processing command under the name the host gave it, which frees
// it in the same call. Resolves with the output and the name the host wrote it under; a
// failed save rejects. The outputs are taken on at once, so that leaving the workspace does
// not end the save; any others are released.
import { releaseOutputs, takeOutputs } from "../processing/runProcessing";
import { saveAndRelease, type HostOutput } from "./saveOutput";

export interface SavedOutput {
  output: HostOutput;
  // The file's name in Downloads (the host adds a counter when the name is taken).
  savedName: string;
}

export async function saveFirstOutput(outputs: HostOutput[], suggestedName?: string): Promise<SavedOutput> {
  takeOutputs(outputs);
  const [output] = outputs;
  try {
    if (!output) throw new Error("The worker produced no file");
    return { output, savedName: await saveAndRelease(output, suggestedName) };
  } finally {
    void releaseOutputs(outputs.slice(1));
  }
}
