// A scripted host for start-up tests: each command answers from a table the test fills in.
import { vi } from "vitest";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface ScriptedHost {
  handlers: Record<string, CommandHandler>;
  calls: { command: string; args: Record<string, unknown> }[];
  listeners: Map<string, (event: { event: string; id: number; payload: unknown }) => void>;
  commands(): string[];
}

export function scriptHost(ipc: {
  invoke: unknown;
  listen: unknown;
  isDesktopShell: unknown;
}): ScriptedHost {
  const host: ScriptedHost = {
    handlers: {
      "plugin:window|set_focus": () => null,
      "plugin:updater|check": () => null,
      "plugin:deep-link|get_current": () => null,
      "plugin:processing|prepare": () => null,
      "plugin:app|set_app_theme": () => null,
      "plugin:window|set_theme": () => null,
    },
    calls: [],
    listeners: new Map(),
    commands: () => host.calls.map((call) => call.command),
  };
  vi.mocked(ipc.isDesktopShell as () => boolean).mockReturnValue(true);
  vi.mocked(ipc.invoke as (c: string, a?: Record<string, unknown>) => Promise<unknown>).mockImplementation(
    async (command: string, args: Record<string, unknown> = {}) => {
      host.calls.push({ command, args });
      const handler = host.handlers[command];
      if (!handler) throw new Error(`${command} not allowed by ACL`);
      return handler(args);
    },
  );
  vi.mocked(
    ipc.listen as (e: string, h: (event: { event: string; id: number; payload: unknown }) => void) => Promise<() => Promise<void>>,
  ).mockImplementation(async (event, handler) => {
    host.calls.push({ command: "plugin:event|listen", args: { event } });
    host.listeners.set(event, handler);
    return async () => {};
  });
  return host;
}
