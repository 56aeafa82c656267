// The host as the page's tests see it: invoke() (and listen(), isDesktopShell() where the test
// mocks them) answered from a table of handlers the test fills in, every call recorded in one
// shape. Use with
//   vi.mock("../shell/ipc", async (original) => ({ ...(await original<object>()), invoke: vi.fn() }));
//   const host = fakeHost(await import("../shell/ipc"), { ...handlers });
// A command without a handler fails as the host's permission check would.
import { afterEach, beforeEach, vi } from "vitest";
import { onAlertShown } from "../shell/dialogs/alerts";
import type { Channel, HostEvent, InvokeFile } from "../shell/ipc";
import type { HostOutput } from "../shell/saving/saveOutput";

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
  fileNames: string[];
}

// What a handler is given: the call, the files' bytes, and the call's progress channel.
export interface HostRequest {
  command: string;
  args: Record<string, unknown>;
  files: InvokeFile[];
  // Sends a progress payload to the page, as the worker's progress frames do.
  progress: (payload: unknown) => void;
}

export type CommandHandler = (request: HostRequest) => unknown;
export type CommandHandlers = Record<string, CommandHandler>;

type EventHandler = (event: HostEvent<unknown>) => void;

export interface FakeHost {
  handlers: CommandHandlers;
  calls: HostCall[];
  // What the page asked the host to save, in order (a save that failed is not listed).
  saved: { id: string; name: string }[];
  // Output ids the page released, in order.
  released: string[];
  // The host's side of a save: the name it wrote (a counter added when taken), or a throw.
  onSave: (name: string) => string;
  // Event listeners the page registered, by event name.
  listeners: Map<string, EventHandler>;
  commands(): string[];
  callsOf(command: string): HostCall[];
  savedNames(): string[];
  // Calls that ran something in the worker (no saves, releases, reads or listens).
  processing(): HostCall[];
}

export interface IpcMocks {
  invoke: unknown;
  listen?: unknown;
  isDesktopShell?: unknown;
}

// A processing reply that leaves out `result` or `outputs` gets the empty one, so a handler
// names only what its test is about.
function filledReply(reply: unknown): unknown {
  if (typeof reply !== "object" || reply === null || !("result" in reply || "outputs" in reply)) return reply;
  return { result: {}, outputs: [], ...reply };
}

export function fakeHost(ipc: IpcMocks, handlers: CommandHandlers = {}): FakeHost {
  // The names of the outputs the host's replies listed, by id.
  const outputNames = new Map<string, string>();
  const host: FakeHost = {
    handlers: {
      "plugin:processing|prepare": () => null,
      // The host's own name for the output unless the page gives one; "release" lets it go.
      "plugin:processing|save": ({ args }) => {
        const name = typeof args.name === "string" ? args.name : (outputNames.get(String(args.id)) ?? madeOutputNames.get(String(args.id)) ?? "");
        let written: string;
        try {
          written = host.onSave(name);
        } finally {
          if (args.release === true) host.released.push(String(args.id));
        }
        host.saved.push({ id: String(args.id), name });
        return { name: written };
      },
      "plugin:processing|release": ({ args }) => {
        host.released.push(...(args.ids as string[]));
        return null;
      },
      ...handlers,
    },
    calls: [],
    saved: [],
    released: [],
    onSave: (name) => name,
    listeners: new Map(),
    commands: () => host.calls.map((call) => call.command),
    callsOf: (command) => host.calls.filter((call) => call.command === command),
    savedNames: () => host.saved.map((save) => save.name),
    processing: () =>
      host.calls.filter((call) => !/^plugin:(processing|event)\|/.test(call.command)),
  };

  vi.mocked(ipc.invoke as (c: string, a?: Record<string, unknown>, f?: InvokeFile[]) => Promise<unknown>).mockImplementation(
    async (command, args = {}, files = []) => {
      host.calls.push({ command, args, fileNames: files.map((file) => file.name) });
      const handler = host.handlers[command];
      if (!handler) throw new Error(`${command} not allowed by ACL`);
      const channel = args.onProgress as Channel<unknown> | undefined;
      const progress = (payload: unknown) => channel?.onmessage(payload);
      const reply = filledReply(await handler({ command, args, files, progress }));
      // "save": true is the host's: each output is saved under its own name and kept nowhere.
      if (args.save === true && (reply as { outputs?: unknown })?.outputs instanceof Array) {
        const done = reply as { outputs: HostOutput[] };
        return {
          ...done,
          outputs: done.outputs.map((output) => {
            const written = host.onSave(output.name);
            host.saved.push({ id: output.id, name: output.name });
            return { name: written, mediaType: output.mediaType, size: output.size, saved: true };
          }),
        };
      }
      for (const output of (reply as { outputs?: unknown })?.outputs instanceof Array
        ? (reply as { outputs: Partial<HostOutput>[] }).outputs
        : []) {
        if (typeof output.id === "string" && typeof output.name === "string") outputNames.set(output.id, output.name);
      }
      return reply;
    },
  );
  if (vi.isMockFunction(ipc.listen)) {
    vi.mocked(ipc.listen as unknown as (event: string, handler: EventHandler) => Promise<() => Promise<void>>).mockImplementation(
      async (event, handler) => {
        host.calls.push({ command: "plugin:event|listen", args: { event }, fileNames: [] });
        host.listeners.set(event, handler);
        return async () => {};
      },
    );
  }
  if (vi.isMockFunction(ipc.isDesktopShell)) vi.mocked(ipc.isDesktopShell as unknown as () => boolean).mockReturnValue(true);
  return host;
}

// A fresh host before each test (`setUp` then adds the test file's own handlers and stubs),
// the spies restored after it. The host returned speaks for the running test.
export function fakeHostForEachTest(ipc: IpcMocks, setUp: (host: FakeHost) => void = () => {}): FakeHost {
  let current: FakeHost | undefined;
  beforeEach(() => {
    current = fakeHost(ipc);
    setUp(current);
  });
  afterEach(() => vi.restoreAllMocks());
  return new Proxy({} as FakeHost, {
    get: (_, key) => Reflect.get(current!, key),
    set: (_, key, value) => Reflect.set(current!, key, value),
  });
}

// The commands the start-up sequence sends, answered as a host with nothing to report does.
export const startupCommands: CommandHandlers = {
  "plugin:window|set_focus": () => null,
  "plugin:updater|check": () => null,
  "plugin:deep-link|get_current": () => null,
  "plugin:app|set_app_theme": () => null,
  "plugin:window|set_theme": () => null,
};

// One kept output, as a processing reply lists it.
// The names of the outputs the tests made, by id: the fake host saves under them as the host
// saves under its own.
const madeOutputNames = new Map<string, string>();

export function hostOutput(name: string, mediaType = "application/pdf", size = 1000): HostOutput {
  madeOutputNames.set(`out-${name}`, name);
  return { id: `out-${name}`, name, mediaType, size };
}

export function pdfFile(name: string, size = 2048): File {
  return new File([new Uint8Array(size)], name, { type: "application/pdf" });
}

// Records what the page gives showAlert from now on, in order (until the next call; the
// queue itself is emptied after every test by testing/setup.ts).
let stopRecording = () => {};
export function recordAlerts(): string[] {
  stopRecording();
  const alerts: string[] = [];
  stopRecording = onAlertShown((text) => void alerts.push(text));
  return alerts;
}
