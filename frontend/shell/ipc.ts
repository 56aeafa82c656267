// The page's half of the host IPC. Outside the host (unit tests, a plain browser) invoke is
// never called; isDesktopShell() tells which case this is.

declare global {
  interface Window {
    isDesktopShell?: boolean;
  }
}

export interface InvokeFile {
  name: string;
  type: string;
  bytes: ArrayBuffer | Uint8Array;
}

// A per-call progress channel; pass it as an argument value and the host sends to it.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  constructor() {
    this.id = 0;
  }
  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.isDesktopShell === true;
}

export async function invoke<T>(
  _command: string,
  _args: Record<string, unknown> = {},
  _files: InvokeFile[] = [],
): Promise<T> {
  throw new Error("invoke is not available yet");
}

export async function listen<T>(
  _event: string,
  _handler: (event: HostEvent<T>) => void,
): Promise<() => Promise<void>> {
  throw new Error("listen is not available yet");
}
