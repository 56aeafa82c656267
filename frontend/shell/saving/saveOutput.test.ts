import { invoke } from "../ipc";
import { DOWNLOAD_SPACING_MS, saveAndRelease, saveOutput } from "./saveOutput";

vi.mock("../ipc", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../ipc")>();
  return { ...actual, invoke: vi.fn(async () => ({ name: "x" })) };
});

interface Activation {
  href: string;
  download: string;
  inDocument: boolean;
  revokedBefore: boolean;
}

let activations: Activation[];
let revoked: string[];
let urlCount: number;

beforeEach(() => {
  activations = [];
  revoked = [];
  urlCount = 0;
  URL.createObjectURL = vi.fn(() => `blob:test/${++urlCount}`);
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    activations.push({
      href: this.href,
      download: this.download,
      inDocument: document.body.contains(this),
      revokedBefore: revoked.includes(this.href),
    });
  });
  vi.mocked(invoke).mockClear();
});

afterEach(() => {
  vi.restoreAllMocks();
  delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker;
});

describe("saveOutput of a page blob", () => {
  it("downloads through a hidden link with the suggested name and cleans up", async () => {
    await saveOutput(new Blob(["x"], { type: "image/png" }), "photo-resized.png");
    expect(activations).toEqual([
      { href: "blob:test/1", download: "photo-resized.png", inDocument: true, revokedBefore: false },
    ]);
    expect(revoked).toEqual(["blob:test/1"]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("spaces back-to-back saves so that each becomes a download", async () => {
    vi.useFakeTimers();
    const times: number[] = [];
    vi.mocked(HTMLAnchorElement.prototype.click).mockImplementation(function (this: HTMLAnchorElement) {
      times.push(Date.now());
      activations.push({ href: this.href, download: this.download, inDocument: true, revokedBefore: false });
    });
    const saves = Promise.all(["a.png", "b.png", "c.png"].map((name) => saveOutput(new Blob([name]), name)));
    await vi.runAllTimersAsync();
    await saves;
    vi.useRealTimers();
    expect(activations.map((a) => a.download)).toEqual(["a.png", "b.png", "c.png"]);
    expect(new Set(activations.map((a) => a.href)).size).toBe(3);
    expect(times[1] - times[0]).toBeGreaterThanOrEqual(DOWNLOAD_SPACING_MS);
    expect(times[2] - times[1]).toBeGreaterThanOrEqual(DOWNLOAD_SPACING_MS);
  });

  it("rejects with the reason when the download cannot start", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.mocked(URL.createObjectURL).mockImplementationOnce(() => {
      throw new Error("out of memory");
    });
    await expect(saveOutput(new Blob(["x"]), "a.png")).rejects.toThrow("out of memory");
    expect(log).toHaveBeenCalledWith("Save file error:", expect.any(Error));
    // The next save still works.
    await saveOutput(new Blob(["y"]), "b.png");
    expect(activations.map((a) => a.download)).toEqual(["b.png"]);
  });
});

describe("saveOutput where a save dialog exists", () => {
  function offerDialog(behaviour: () => Promise<unknown>) {
    const picker = vi.fn(behaviour);
    (window as { showSaveFilePicker?: unknown }).showSaveFilePicker = picker;
    return picker;
  }

  it("writes through the dialog with an All Files entry and downloads nothing", async () => {
    const written: unknown[] = [];
    const picker = offerDialog(async () => ({
      createWritable: async () => ({ write: async (b: unknown) => void written.push(b), close: async () => {} }),
    }));
    const blob = new Blob(["x"]);
    await saveOutput(blob, "a.png");
    expect(picker).toHaveBeenCalledWith({
      suggestedName: "a.png",
      types: [{ description: "All Files", accept: { "*/*": ["."] } }],
    });
    expect(written).toEqual([blob]);
    expect(activations).toEqual([]);
  });

  it.each([
    ["a dismissal, silently", Object.assign(new Error("dismissed"), { name: "AbortError" }), false],
    ["any other failure, with a log line", new Error("denied"), true],
  ])("falls back to a download after %s", async (_label, error, logged) => {
    offerDialog(async () => {
      throw error;
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await saveOutput(new Blob(["x"]), "a.png");
    expect(activations.map((a) => a.download)).toEqual(["a.png"]);
    if (logged) expect(log).toHaveBeenCalledWith("Save file error:", error);
    else expect(log).not.toHaveBeenCalled();
  });
});

describe("saveOutput of a host output", () => {
  const output = { id: "out-3", name: "report-unlocked.pdf", mediaType: "application/pdf", size: 10 };

  it("asks the host to write it under the given name, else under the host's own", async () => {
    vi.mocked(invoke).mockImplementation(async (_command, args) => ({
      name: (args as { name?: string }).name ?? "report-unlocked (1).pdf",
    }));
    await expect(saveOutput(output, "other.pdf")).resolves.toBe("other.pdf");
    await expect(saveOutput(output)).resolves.toBe("report-unlocked (1).pdf");
    await expect(saveAndRelease(output)).resolves.toBe("report-unlocked (1).pdf");
    // The page never sends the host's own name back.
    expect(vi.mocked(invoke).mock.calls).toEqual([
      ["plugin:processing|save", { id: "out-3", name: "other.pdf" }],
      ["plugin:processing|save", { id: "out-3" }],
      ["plugin:processing|save", { id: "out-3", release: true }],
    ]);
    expect(activations).toEqual([]);
  });

  it("resolves with the name the host really wrote", async () => {
    vi.mocked(invoke).mockResolvedValueOnce({ name: "report-unlocked (1).pdf" });
    await expect(saveOutput(output)).resolves.toBe("report-unlocked (1).pdf");
  });

  it("logs a failed host save and rejects, so that no saved notice follows", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const failure = new Error("Downloads is full");
    vi.mocked(invoke).mockRejectedValueOnce(failure);
    await expect(saveOutput(output)).rejects.toBe(failure);
    expect(log).toHaveBeenCalledWith("Save file error:", failure);
  });
});
