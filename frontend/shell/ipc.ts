// The page's half of the host IPC. Outside the host (unit tests, a plain browser) invoke is
// never called; isDesktopShell() tells which case this is.
//
// Wire format (the host's half is host/ipc/wire.h):
//   POST /__ipc/<percent-encoded command> on the page's own origin.
//   No files: the body is the JSON arguments.
//   Files: the body is the files' bytes back to back in one ArrayBuffer (a Blob, File or
//   FormData body crashes the host's web view, so none is ever sent); the arguments and the
//   list of names, media types and sizes travel percent-encoded in the "Tarnwick-Args" and
//   "Tarnwick-Files" headers.
//   Reply: 200 with JSON (or raw bytes as application/octet-stream); any other status carries
//   the error: JSON {kind, message} for a processing failure (and file, the index of the
//   call's file it is about, when it is about one), else its text. invoke rejects
//   with a HostError either way.
// Host -> page: the host calls window.__TARNWICK_IPC__.deliver(id, payload) in order; events
// and channels register their callbacks under fresh ids.

import type { FailureKind } from "./generated/failureKinds";

type Deliver = (payload: unknown) => void;

interface IpcBridge {
  callbacks: Map<number, Deliver>;
  nextId: number;
  deliver(id: number, payload: unknown): void;
}

declare global {
  interface Window {
    isDesktopShell?: boolean;
    __TARNWICK_IPC__?: IpcBridge;
  }
}

export interface InvokeFile {
  name: string;
  type: string;
  bytes: ArrayBuffer | Uint8Array;
}

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export const ARGS_HEADER = "Tarnwick-Args";
export const FILES_HEADER = "Tarnwick-Files";

function bridge(): IpcBridge {
  if (!window.__TARNWICK_IPC__) {
    const callbacks = new Map<number, Deliver>();
    window.__TARNWICK_IPC__ = {
      callbacks,
      nextId: 1,
      deliver(id, payload) {
        callbacks.get(id)?.(payload);
      },
    };
  }
  return window.__TARNWICK_IPC__;
}

/** Registers a callback the host can deliver to; returns its id. */
export function registerCallback(callback: Deliver): number {
  const b = bridge();
  const id = b.nextId++;
  b.callbacks.set(id, callback);
  return id;
}

export function unregisterCallback(id: number): void {
  bridge().callbacks.delete(id);
}

// A per-call progress channel; pass it as an argument value and the host sends to it.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  constructor() {
    this.id = registerCallback((payload) => this.onmessage(payload as T));
  }
  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.isDesktopShell === true;
}

export function ipcUrl(command: string): string {
  return `/__ipc/${encodeURIComponent(command)}`;
}

/** The request init for a command: JSON body, or one binary body with the files. */
export function buildRequest(
  args: Record<string, unknown>,
  files: InvokeFile[],
): { headers: Record<string, string>; body: string | Uint8Array } {
  if (files.length === 0) {
    return { headers: { "Content-Type": "application/json" }, body: JSON.stringify(args) };
  }
  const parts = files.map((f) =>
    f.bytes instanceof Uint8Array ? f.bytes : new Uint8Array(f.bytes),
  );
  let body: Uint8Array;
  if (parts.length === 1) {
    body = parts[0];
  } else {
    body = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
    let offset = 0;
    for (const p of parts) {
      body.set(p, offset);
      offset += p.byteLength;
    }
  }
  const list = files.map((f, i) => ({ name: f.name, type: f.type, size: parts[i].byteLength }));
  return {
    headers: {
      "Content-Type": "application/octet-stream",
      [ARGS_HEADER]: encodeURIComponent(JSON.stringify(args)),
      [FILES_HEADER]: encodeURIComponent(JSON.stringify(list)),
    },
    body,
  };
}

/**
 * A failed host call. `kind` says what failed (the processing commands' kinds, or
 * "transport" when the call never reached the host); none for the host's other refusals.
 * `file`: the index of the call's file the failure is about, when the worker said.
 */
export class HostError extends Error {
  readonly kind?: FailureKind | "transport";
  readonly file?: number;
  constructor(message: string, kind?: FailureKind | "transport", file?: number) {
    super(message);
    this.name = "HostError";
    this.kind = kind;
    this.file = file;
  }
}

async function failureOf(command: string, response: Response): Promise<HostError> {
  const text = await response.text();
  if ((response.headers.get("Content-Type") ?? "").startsWith("application/json")) {
    try {
      const failure = JSON.parse(text) as { kind?: FailureKind; message?: string; file?: unknown };
      const file = Number.isInteger(failure.file) && (failure.file as number) >= 0 ? (failure.file as number) : undefined;
      if (typeof failure.message === "string") return new HostError(failure.message, failure.kind, file);
    } catch {
      // Not the JSON it says: the text stands.
    }
  }
  return new HostError(text || `${command} failed (${response.status})`);
}

/**
 * Calls a host command. Resolves with the JSON result, or with an ArrayBuffer when the host
 * answers raw bytes; rejects with a HostError whose message is the host's error text
 * (for example "plugin:window|close not allowed by ACL").
 */
export async function invoke<T>(
  command: string,
  args: Record<string, unknown> = {},
  files: InvokeFile[] = [],
): Promise<T> {
  const { headers, body } = buildRequest(args, files);
  let response: Response;
  try {
    response = await fetch(ipcUrl(command), {
      method: "POST",
      headers,
      body: body as BodyInit,
    });
  } catch (error) {
    throw new HostError(error instanceof Error ? error.message : String(error), "transport");
  }
  if (!response.ok) throw await failureOf(command, response);
  const type = response.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) {
    return (await response.arrayBuffer()) as T;
  }
  const text = await response.text();
  return (text === "" ? null : JSON.parse(text)) as T;
}

/** Subscribes to a host event; resolves with a function that ends the subscription. */
export async function listen<T>(
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<() => Promise<void>> {
  const handlerId = registerCallback((payload) => handler(payload as HostEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    });
  } catch (error) {
    unregisterCallback(handlerId);
    throw error;
  }
  return async () => {
    unregisterCallback(handlerId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}
