// Saves the one output of a processing command under the name the host gave it, then frees it.
import { releaseOutputs } from "../processing/runProcessing";
import { saveOutput, type HostOutput } from "./saveOutput";

export async function saveFirstOutput(outputs: HostOutput[]): Promise<HostOutput> {
  const [output] = outputs;
  if (!output) throw new Error("The worker produced no file");
  try {
    await saveOutput(output);
  } finally {
    void releaseOutputs(outputs);
  }
  return output;
}
