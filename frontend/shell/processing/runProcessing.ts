// Runs one processing command in the host's worker. The files' bytes go to the host; the
// outputs stay there (saved with saveOutput, read back only when small, e.g. previews).
// Every output the page gets is held until it is released; a workspace that is left lets go
// of whatever its views still hold (releaseHeldOutputs), except outputs an action has taken
// on to save, which the action releases itself when its save ends.
import { Channel, invoke, isDesktopShell, type InvokeFile } from "../ipc";
import type { HostOutput } from "../saving/saveOutput";
import { announceSaved } from "../saving/savedNotices";

export interface ProcessingReply<R> {
  result: R;
  outputs: HostOutput[];
  // With `save`: the names the outputs were saved under in Downloads (outputs is empty).
  saved?: string[];
}

export interface ProcessingOptions<P> {
  // Progress payloads the worker sends while the command runs, in order.
  onProgress?: (payload: P) => void;
  // The host saves every output into Downloads under its own name and keeps none: one call
  // instead of a call, a save and a release.
  save?: boolean;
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
  if (options.save) callArgs.save = true;
  const reply = await invoke<ProcessingReply<R>>(command, callArgs, parts);
  if (options.save) {
    const saved = (reply.outputs ?? []).map((output) => output.name);
    for (const name of saved) announceSaved(name);
    return { ...reply, outputs: [], saved };
  }
  for (const output of reply.outputs ?? []) held.add(output.id);
  return reply;
}

// Ids of the outputs the page holds that no action has taken on.
const held = new Set<string>();

// An action takes the outputs on: it releases them itself, so leaving the workspace while it
// runs does not take them from under its save.
export function takeOutputs(outputs: HostOutput[]): void {
  for (const output of outputs) held.delete(output.id);
}

// What the page still holds (tests, and a workspace being left).
export function heldOutputIds(): string[] {
  return [...held];
}

// Frees every output the page holds that no action has taken on ("← Back", a new selection).
export async function releaseHeldOutputs(): Promise<void> {
  const ids = [...held];
  held.clear();
  await releaseIds(ids);
}

// The bytes of a kept output, as a Blob of its media type (previews and other small things).
export async function readOutput(output: HostOutput): Promise<Blob> {
  const bytes = await invoke<ArrayBuffer>("plugin:processing|read", { id: output.id });
  return new Blob([bytes], { type: output.mediaType });
}

// Frees outputs the view no longer needs; failures do not matter to the caller.
export async function releaseOutputs(outputs: HostOutput[]): Promise<void> {
  takeOutputs(outputs);
  await releaseIds(outputs.map((o) => o.id));
}

async function releaseIds(ids: string[]): Promise<void> {
  if (ids.length === 0) return;
  try {
    await invoke<null>("plugin:processing|release", { ids });
  } catch {
    // The host frees everything at exit anyway.
  }
}

// Starts the worker ahead of the first call (outside the host there is none to start).
export async function prepareWorker(): Promise<void> {
  if (isDesktopShell()) await invoke<null>("plugin:processing|prepare", {});
}
