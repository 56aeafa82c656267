import { act, render, screen, waitFor } from "@testing-library/react";
import { fakeHostForEachTest, recordAlerts } from "../../testing/fakeHost";
import { IndexPage } from "../workspace/IndexPage";
import { OPENED_FILES_EVENT, type OpenedBatch } from "./openedFiles";

vi.mock("../ipc", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../ipc")>();
  return { ...actual, invoke: vi.fn(), listen: vi.fn(), isDesktopShell: vi.fn(() => true) };
});

// The workspace as far as these cases care: what it was handed, and whether it is new.
vi.mock("../workspace/Workspace", async () => {
  const { useState } = await import("react");
  return {
    Workspace({ files, kind }: { files: File[]; kind: string }) {
      const [made] = useState(() => Math.random());
      return (
        <div data-testid="workspace" data-made={made}>
          {kind}: {files.map((f) => `${f.name} (${f.type}, ${f.size})`).join(", ")}
        </div>
      );
    },
  };
});

const host = fakeHostForEachTest(await import("../ipc"), (h) => {
  h.handlers["plugin:opened-files|pending"] = () => pending;
  h.handlers["plugin:opened-files|read"] = ({ args }) => {
    const bytes = contents.get(String(args.token));
    if (!bytes) throw new Error(`No opened file has the token ${String(args.token)}`);
    contents.delete(String(args.token));
    return bytes;
  };
});

let pending: OpenedBatch | null = null;
const contents = new Map<string, ArrayBuffer>();

function offered(batch: number, files: { name: string; mediaType?: string; size?: number; error?: string }[]): OpenedBatch {
  return {
    batch,
    files: files.map((f, i) => {
      if (f.error) return { name: f.name, error: f.error };
      const token = `${batch}-${i}`;
      contents.set(token, new Uint8Array(f.size ?? 3).buffer);
      return { token, name: f.name, mediaType: f.mediaType ?? "", size: f.size ?? 3 };
    }),
  };
}

function announce(batch: OpenedBatch) {
  act(() => host.listeners.get(OPENED_FILES_EVENT)!({ event: OPENED_FILES_EVENT, id: 1, payload: batch }));
}

const workspace = () => screen.findByTestId("workspace");

beforeEach(() => {
  pending = null;
  contents.clear();
});

describe("opened files", () => {
  it("opens the waiting files in a workspace, read once each in launch order", async () => {
    pending = offered(1, [
      { name: "b.png", mediaType: "image/png", size: 5 },
      { name: "a.svg", size: 2 },
    ]);
    render(<IndexPage />);
    expect((await workspace()).textContent).toBe("image: b.png (image/png, 5), a.svg (, 2)");
    expect(host.callsOf("plugin:opened-files|read").map((c) => c.args.token)).toEqual(["1-0", "1-1"]);
    // Listening comes first, so a launch while the list is asked for is not lost.
    expect(host.commands().indexOf("plugin:event|listen")).toBeLessThan(
      host.commands().indexOf("plugin:opened-files|pending"),
    );
  });

  it("refuses with the intake's texts, after saying which files could not be opened", async () => {
    const alerts = recordAlerts();
    render(<IndexPage />);
    await waitFor(() => expect(host.listeners.has(OPENED_FILES_EVENT)).toBe(true));
    announce(offered(1, [{ name: "gone.png", error: "Cannot open gone.png: the file does not exist" }, { name: "notes.txt", mediaType: "text/plain" }]));
    await waitFor(() => expect(alerts).toHaveLength(2));
    expect(alerts).toEqual(["Cannot open gone.png: the file does not exist", "Please select image files or PDF files"]);

    announce(offered(2, [{ name: "a.png", mediaType: "image/png" }, { name: "b.pdf", mediaType: "application/pdf" }]));
    await waitFor(() => expect(alerts).toHaveLength(3));
    expect(alerts[2]).toBe("Please select files of the same type (all images or all PDFs)");
    expect(screen.getByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();
  });

  it("a later launch replaces the open workspace with a fresh one; a batch comes once", async () => {
    pending = offered(1, [{ name: "a.pdf", mediaType: "application/pdf" }]);
    render(<IndexPage />);
    const first = await workspace();
    const made = first.dataset.made;
    // The same batch again (event and list crossing) changes nothing.
    announce(pending);
    announce(offered(2, [{ name: "c.pdf", mediaType: "application/pdf" }, { name: "d.pdf", mediaType: "application/pdf" }]));
    await waitFor(async () => expect((await workspace()).textContent).toBe("pdf: c.pdf (application/pdf, 3), d.pdf (application/pdf, 3)"));
    expect((await workspace()).dataset.made).not.toBe(made);
    expect(host.callsOf("plugin:opened-files|read")).toHaveLength(3);
  });

  it("a read that fails is reported and the rest still open", async () => {
    const alerts = recordAlerts();
    pending = offered(1, [{ name: "a.png", mediaType: "image/png" }, { name: "b.png", mediaType: "image/png" }]);
    contents.delete("1-0");
    render(<IndexPage />);
    expect((await workspace()).textContent).toBe("image: b.png (image/png, 3)");
    expect(alerts).toEqual(["No opened file has the token 1-0"]);
  });
});
