// A scripted host for the PDF view tests: each worker command answers from a handler the
// test sets, progress payloads go through the call's real channel, and saves are recorded.
// Use with vi.mock("../shell/ipc") keeping the real Channel (see the tests).
import { afterEach, beforeEach, vi } from "vitest";
import * as ipc from "../shell/ipc";
import type { InvokeFile } from "../shell/ipc";
import type { HostOutput } from "../shell/saving/saveOutput";

export { deferred } from "../test/deferred";

export interface WorkerCall {
  command: string;
  args: Record<string, unknown>;
  files: InvokeFile[];
  // Sends a progress payload to the page, as the worker's progress frames do.
  progress: (payload: unknown) => void;
}

export interface WorkerReply {
  result?: unknown;
  outputs?: HostOutput[];
}

export type WorkerHandler = (call: WorkerCall) => WorkerReply | Promise<WorkerReply>;

export interface PdfTestHost {
  handlers: Record<string, WorkerHandler>;
  calls: { command: string; args: Record<string, unknown>; fileNames: string[] }[];
  saved: { id: string; name: string }[];
  released: string[];
  // The host's side of a save: the name it wrote (a counter added when taken), or a throw.
  onSave: (name: string) => string;
}

export function output(name: string, mediaType = "application/pdf", size = 1000): HostOutput {
  return { id: `out-${name}`, name, mediaType, size };
}

export function pdfFile(name: string, size = 2048): File {
  return new File([new Uint8Array(size)], name, { type: "application/pdf" });
}

export function scriptPdfHost(): PdfTestHost {
  const host: PdfTestHost = { handlers: {}, calls: [], saved: [], released: [], onSave: (name) => name };
  vi.mocked(ipc.isDesktopShell).mockReturnValue(true);
  vi.mocked(ipc.invoke).mockImplementation((async (
    command: string,
    args: Record<string, unknown> = {},
    files: InvokeFile[] = [],
  ) => {
    host.calls.push({ command, args, fileNames: files.map((f) => f.name) });
    if (command === "plugin:processing|prepare") return null;
    if (command === "plugin:processing|save") {
      const written = host.onSave(String(args.name));
      host.saved.push({ id: String(args.id), name: String(args.name) });
      return { name: written };
    }
    if (command === "plugin:processing|release") {
      host.released.push(...(args.ids as string[]));
      return null;
    }
    const handler = host.handlers[command];
    if (!handler) throw new Error(`${command} not allowed by ACL`);
    const channel = args.onProgress as ipc.Channel | undefined;
    const reply = await handler({
      command,
      args,
      files,
      progress: (payload) => channel?.onmessage(payload),
    });
    return { result: reply.result ?? {}, outputs: reply.outputs ?? [] };
  }) as typeof ipc.invoke);
  return host;
}

// The set-up of a tool's tests: the host scripted afresh before each test (then `setUp`
// adds the test file's own handlers and spies), the spies restored after it. The host
// returned speaks for the running test.
export function scriptPdfHostForEachTest(setUp: (host: PdfTestHost) => void = () => {}): PdfTestHost {
  let current: PdfTestHost;
  beforeEach(() => {
    current = scriptPdfHost();
    setUp(current);
  });
  afterEach(() => vi.restoreAllMocks());
  return {
    get handlers() {
      return current.handlers;
    },
    get calls() {
      return current.calls;
    },
    get saved() {
      return current.saved;
    },
    get released() {
      return current.released;
    },
    get onSave() {
      return current.onSave;
    },
    set onSave(save) {
      current.onSave = save;
    },
  };
}
