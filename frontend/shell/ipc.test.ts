import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { buildRequest, Channel, HostError, invoke, ipcUrl, isDesktopShell, listen } from "./ipc";

function reply(status: number, body: BodyInit | null, type: string) {
  return new Response(body, { status, headers: { "Content-Type": type } });
}

describe("ipc wire format", () => {
  it("sends JSON arguments as the body", () => {
    const req = buildRequest({ label: "main" }, []);
    expect(req.body).toBe('{"label":"main"}');
    expect(req.headers["Content-Type"]).toBe("application/json");
    expect(ipcUrl("plugin:window|set_focus")).toBe("/__ipc/plugin%3Awindow%7Cset_focus");
  });

  it("sends files as one byte body with their list and the arguments in headers", () => {
    const req = buildRequest({ width: 800 }, [
      { name: "café.png", type: "image/png", bytes: new Uint8Array([1, 2, 3]) },
      { name: "b.pdf", type: "application/pdf", bytes: new Uint8Array([4, 5]).buffer },
    ]);
    // Never a Blob, File or FormData: the host's web view cannot take those.
    expect(req.body).toBeInstanceOf(Uint8Array);
    expect(Array.from(req.body as Uint8Array)).toEqual([1, 2, 3, 4, 5]);
    expect(JSON.parse(decodeURIComponent(req.headers["Tarnwick-Args"]))).toEqual({ width: 800 });
    expect(JSON.parse(decodeURIComponent(req.headers["Tarnwick-Files"]))).toEqual([
      { name: "café.png", type: "image/png", size: 3 },
      { name: "b.pdf", type: "application/pdf", size: 2 },
    ]);
    // Header values stay ASCII.
    expect(/^[\x20-\x7e]*$/.test(req.headers["Tarnwick-Files"])).toBe(true);
  });

  it("serialises a channel as its id", () => {
    const channel = new Channel<number>();
    expect(JSON.parse(JSON.stringify({ onProgress: channel }))).toEqual({
      onProgress: { __channel: channel.id },
    });
    expect(new Channel().id).not.toBe(channel.id);
  });
});

describe("invoke and events", () => {
  const fetchMock = vi.fn();
  beforeEach(() => {
    vi.stubGlobal("fetch", fetchMock);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    fetchMock.mockReset();
  });

  it("resolves JSON, bytes and null results", async () => {
    fetchMock.mockResolvedValueOnce(reply(200, '{"name":"a.png"}', "application/json"));
    await expect(invoke("plugin:processing|save", { id: "x" })).resolves.toEqual({ name: "a.png" });
    fetchMock.mockResolvedValueOnce(reply(200, new Uint8Array([7, 8]), "application/octet-stream"));
    const bytes = await invoke<ArrayBuffer>("plugin:processing|read", { id: "x" });
    expect(Array.from(new Uint8Array(bytes))).toEqual([7, 8]);
    fetchMock.mockResolvedValueOnce(reply(200, "null", "application/json"));
    await expect(invoke("plugin:window|set_focus")).resolves.toBeNull();
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("/__ipc/plugin%3Aprocessing%7Csave");
    expect(init.method).toBe("POST");
  });

  it("rejects with the host's error text", async () => {
    fetchMock.mockResolvedValueOnce(
      reply(403, "plugin:window|close not allowed by ACL", "text/plain; charset=utf-8"),
    );
    await expect(invoke("plugin:window|close")).rejects.toThrow(
      "plugin:window|close not allowed by ACL",
    );
  });

  it.each<[string, () => void, string, string | undefined, number?]>([
    [
      "a processing failure's kind and message",
      () =>
        fetchMock.mockResolvedValueOnce(
          reply(500, '{"kind":"password","message":"The PDF is encrypted"}', "application/json"),
        ),
      "The PDF is encrypted",
      "password",
    ],
    [
      "the index of the file a failure is about",
      () =>
        fetchMock.mockResolvedValueOnce(
          reply(500, '{"kind":"input","message":"PDF 3 has no pages","file":2}', "application/json"),
        ),
      "PDF 3 has no pages",
      "input",
      2,
    ],
    [
      "no index from a file field that is none",
      () =>
        fetchMock.mockResolvedValueOnce(
          reply(500, '{"kind":"input","message":"PDF 3 has no pages","file":"2"}', "application/json"),
        ),
      "PDF 3 has no pages",
      "input",
      undefined,
    ],
    [
      "a refusal's text without a kind",
      () => fetchMock.mockResolvedValueOnce(reply(403, "x not allowed by ACL", "text/plain")),
      "x not allowed by ACL",
      undefined,
    ],
    [
      "a JSON body that is no failure as its text",
      () => fetchMock.mockResolvedValueOnce(reply(500, "{oops", "application/json")),
      "{oops",
      undefined,
    ],
    [
      "a call that never reached the host as transport",
      () => fetchMock.mockRejectedValueOnce(new TypeError("Load failed")),
      "Load failed",
      "transport",
    ],
  ])("rejects with a HostError: %s", async (_label, answer, message, kind, file) => {
    answer();
    const error = await invoke("plugin:pdf|unlock").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(HostError);
    expect((error as HostError).message).toBe(message);
    expect((error as HostError).kind).toBe(kind);
    expect((error as HostError).file).toBe(file);
  });

  it("delivers channel messages and events in order, and unlistens", async () => {
    const channel = new Channel<number>();
    const seen: number[] = [];
    channel.onmessage = (n) => seen.push(n);
    for (const n of [1, 2, 3]) window.__TARNWICK_IPC__!.deliver(channel.id, n);
    expect(seen).toEqual([1, 2, 3]);

    fetchMock.mockResolvedValueOnce(reply(200, "5", "application/json"));
    const events: unknown[] = [];
    const unlisten = await listen<string[]>("deep-link://new-url", (e) => events.push(e.payload));
    const handler = JSON.parse(fetchMock.mock.calls[0][1].body).handler as number;
    window.__TARNWICK_IPC__!.deliver(handler, { event: "deep-link://new-url", id: 5, payload: ["x"] });
    expect(events).toEqual([["x"]]);

    fetchMock.mockResolvedValueOnce(reply(200, "null", "application/json"));
    await unlisten();
    expect(JSON.parse(fetchMock.mock.calls[1][1].body)).toEqual({
      event: "deep-link://new-url",
      eventId: 5,
    });
    window.__TARNWICK_IPC__!.deliver(handler, { event: "deep-link://new-url", id: 5, payload: [] });
    expect(events).toHaveLength(1);
  });

  it("knows whether it runs in the host", () => {
    expect(isDesktopShell()).toBe(false);
    window.isDesktopShell = true;
    expect(isDesktopShell()).toBe(true);
    delete window.isDesktopShell;
  });
});
