// Runs one processing command in the host's worker. The files' bytes go to the host; the
// outputs stay there (saved with saveOutput, read back only when small, e.g. previews).
import { Channel, invoke, isDesktopShell, type InvokeFile } from "../ipc";
import type { HostOutput } from "../saving/saveOutput";

export interface ProcessingReply<R> {
  result: R;
  outputs: HostOutput[];
}

export interface ProcessingOptions<P> {
  // Progress payloads the worker sends while the command runs, in order.
  onProgress?: (payload: P) => void;
}

export async function toInvokeFile(file: File): Promise<InvokeFile> {
  return { name: file.name, type: file.type, bytes: await file.arrayBuffer() };
}

export async function runProcessing<R = Record<string, unknown>, P = unknown>(
  command: string,
  args: Record<string, unknown>,
  files: File[],
  options: ProcessingOptions<P> = {},
): Promise<ProcessingReply<R>> {
  const parts = await Promise.all(files.map(toInvokeFile));
  const callArgs: Record<string, unknown> = { ...args };
  if (options.onProgress) {
    const channel = new Channel<P>();
    channel.onmessage = options.onProgress;
    callArgs.onProgress = channel;
  }
  return invoke<ProcessingReply<R>>(command, callArgs, parts);
}

// The bytes of a kept output, as a Blob of its media type (previews and other small things).
export async function readOutput(output: HostOutput): Promise<Blob> {
  const bytes = await invoke<ArrayBuffer>("plugin:processing|read", { id: output.id });
  return new Blob([bytes], { type: output.mediaType });
}

// Frees outputs the view no longer needs; failures do not matter to the caller.
export async function releaseOutputs(outputs: HostOutput[]): Promise<void> {
  if (outputs.length === 0) return;
  try {
    await invoke<null>("plugin:processing|release", { ids: outputs.map((o) => o.id) });
  } catch {
    // The host frees everything at exit anyway.
  }
}

// Starts the worker ahead of the first call (outside the host there is none to start).
export async function prepareWorker(): Promise<void> {
  if (isDesktopShell()) await invoke<null>("plugin:processing|prepare", {});
}
