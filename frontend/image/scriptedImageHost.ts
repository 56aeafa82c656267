// A scripted host for the image views' tests: each processing command answers from a table the
// test fills in; saves and releases are recorded. Use with
//   vi.mock("../shell/ipc", async (original) => ({ ...(await original()), invoke: vi.fn() }));
import { vi } from "vitest";
import type { InvokeFile } from "../shell/ipc";
import type { HostOutput } from "../shell/saving/saveOutput";

export type Handler = (args: Record<string, unknown>, files: InvokeFile[]) => unknown;

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
  files: string[];
}

export interface ScriptedImageHost {
  handlers: Record<string, Handler>;
  calls: HostCall[];
  // Names the page asked the host to save, in order.
  saved: string[];
  // Processing calls only (no saves, releases or reads).
  processing(): HostCall[];
}

let nextId = 1;

// One kept output, as a processing reply lists it.
export function hostOutput(name: string, mediaType = "image/webp"): HostOutput {
  return { id: `out-${nextId++}`, name, mediaType, size: 1234 };
}

export function scriptImageHost(invoke: unknown): ScriptedImageHost {
  const host: ScriptedImageHost = {
    handlers: {
      "plugin:processing|save": (args) => {
        host.saved.push(String(args.name));
        return { name: args.name };
      },
      "plugin:processing|release": () => null,
    },
    calls: [],
    saved: [],
    processing: () =>
      host.calls.filter((call) => !call.command.startsWith("plugin:processing|")),
  };
  vi.mocked(
    invoke as (c: string, a?: Record<string, unknown>, f?: InvokeFile[]) => Promise<unknown>,
  ).mockImplementation(async (command, args = {}, files = []) => {
    host.calls.push({ command, args, files: files.map((f) => f.name) });
    const handler = host.handlers[command];
    if (!handler) throw new Error(`${command} not allowed by ACL`);
    return handler(args, files);
  });
  return host;
}

// Stubs window.alert for the running test; the texts it was given land in the list, in order.
export function recordAlerts(): string[] {
  const alerts: string[] = [];
  vi.spyOn(window, "alert").mockImplementation((text) => void alerts.push(String(text)));
  return alerts;
}
