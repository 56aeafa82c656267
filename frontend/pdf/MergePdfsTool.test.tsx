import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { MergePdfsTool } from "./MergePdfsTool";
import { deferred } from "../testing/deferred";
import { fakeHostForEachTest, recordAlerts, hostOutput, pdfFile } from "../testing/fakeHost";
import { heldOutputIds } from "../shell/processing/runProcessing";
import * as ipc from "../shell/ipc";

vi.mock("../shell/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell/ipc")>()),
  invoke: vi.fn(),
  isDesktopShell: vi.fn(),
}));

let alerts: string[] = [];
const host = fakeHostForEachTest(ipc, (host) => {
  host.handlers["plugin:pdf|merge"] = () => ({
    result: { pageCount: 8 },
    outputs: [hostOutput("merged.pdf")],
  });
  alerts = recordAlerts();
});

function shownNames(): string[] {
  const list = screen.queryByRole("list", { name: "Files to merge" });
  if (!list) return [];
  return within(list)
    .getAllByRole("listitem")
    .map((row) => row.querySelector(".pdf-merge-row__name")?.textContent ?? "");
}

function badges(): string[] {
  return screen.getAllByRole("listitem").map((row) => row.querySelector(".pdf-merge-row__badge")?.textContent ?? "");
}

function choose(...files: File[]) {
  fireEvent.change(screen.getByTestId("merge-chooser"), { target: { files } });
}

const abc = () => [pdfFile("A.pdf"), pdfFile("B.pdf"), pdfFile("C.pdf")];

describe("MergePdfsTool order", () => {
  it("moves C up twice to the front, and merges in the shown order", async () => {
    const user = userEvent.setup();
    render(<MergePdfsTool files={abc()} />);
    expect(screen.getByText("Files to Merge (3)")).toBeInTheDocument();
    expect(shownNames()).toEqual(["A.pdf", "B.pdf", "C.pdf"]);

    await user.click(screen.getByRole("button", { name: "Move C.pdf up" }));
    await user.click(screen.getByRole("button", { name: "Move C.pdf up" }));
    expect(shownNames()).toEqual(["C.pdf", "A.pdf", "B.pdf"]);
    expect(badges()).toEqual(["1", "2", "3"]);

    await user.click(screen.getByRole("button", { name: /Merge & Download/ }));
    await vi.waitFor(() => expect(host.saved).toEqual([{ id: "out-merged.pdf", name: "merged.pdf" }]));
    const merge = host.calls.find((c) => c.command === "plugin:pdf|merge");
    expect(merge?.fileNames).toEqual(["C.pdf", "A.pdf", "B.pdf"]);
    // Merging changes neither the list nor its order.
    expect(shownNames()).toEqual(["C.pdf", "A.pdf", "B.pdf"]);
    // Saved by the host in the same call, which keeps nothing.
    expect(merge?.args.save).toBe(true);
    expect(heldOutputIds()).toEqual([]);
  });

  it("disables ↑ on the first row and ↓ on the last", () => {
    render(<MergePdfsTool files={abc()} />);
    expect(screen.getByRole("button", { name: "Move A.pdf up" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Move A.pdf down" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Move C.pdf down" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Move C.pdf up" })).toBeEnabled();
  });

  it("adding resets the order to the order of adding", async () => {
    const user = userEvent.setup();
    render(<MergePdfsTool files={abc()} />);
    await user.click(screen.getByRole("button", { name: "Move C.pdf up" }));
    await user.click(screen.getByRole("button", { name: "Move C.pdf up" }));
    choose(pdfFile("D.pdf"));
    expect(shownNames()).toEqual(["A.pdf", "B.pdf", "C.pdf", "D.pdf"]);
    expect(screen.getByText("Files to Merge (4)")).toBeInTheDocument();
  });

  it("removing resets the order and takes out the file of that row", async () => {
    const user = userEvent.setup();
    render(<MergePdfsTool files={abc()} />);
    await user.click(screen.getByRole("button", { name: "Move C.pdf up" }));
    await user.click(screen.getByRole("button", { name: "Move C.pdf up" }));
    await user.click(screen.getByRole("button", { name: "Remove A.pdf" }));
    expect(shownNames()).toEqual(["B.pdf", "C.pdf"]);
  });

  it("drops non-PDFs silently and accepts the same PDF twice", () => {
    const files = abc();
    render(<MergePdfsTool files={files} />);
    choose(new File(["x"], "photo.png", { type: "image/png" }));
    expect(shownNames()).toEqual(["A.pdf", "B.pdf", "C.pdf"]);
    choose(files[0], new File(["x"], "notes.txt", { type: "text/plain" }));
    expect(shownNames()).toEqual(["A.pdf", "B.pdf", "C.pdf", "A.pdf"]);
    expect(alerts).toEqual([]);
  });
});

describe("MergePdfsTool with fewer than two files", () => {
  it("shows the note instead of the list until a second PDF is added", () => {
    render(<MergePdfsTool files={[pdfFile("only.pdf")]} />);
    expect(screen.queryByText(/Files to Merge/)).not.toBeInTheDocument();
    expect(screen.getByText("Add at least 2 PDF files to enable merging.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Merge & Download/ })).toBeDisabled();

    choose(pdfFile("second.pdf"));
    expect(screen.getByText("Files to Merge (2)")).toBeInTheDocument();
    expect(screen.queryByText("Add at least 2 PDF files to enable merging.")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Merge & Download/ })).toBeEnabled();
  });

  it("removing one of two hides the list and disables the action", async () => {
    const user = userEvent.setup();
    render(<MergePdfsTool files={[pdfFile("a.pdf"), pdfFile("b.pdf")]} />);
    await user.click(screen.getByRole("button", { name: "Remove b.pdf" }));
    expect(screen.queryByRole("list", { name: "Files to merge" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Merge & Download/ })).toBeDisabled();
  });

  it("opens the chooser from Add More PDFs, filtered to PDFs and multiple", async () => {
    const user = userEvent.setup();
    render(<MergePdfsTool files={[]} />);
    const chooser = screen.getByTestId("merge-chooser") as HTMLInputElement;
    const click = vi.spyOn(chooser, "click");
    await user.click(screen.getByRole("button", { name: "Add More PDFs" }));
    expect(click).toHaveBeenCalled();
    expect(chooser.accept).toBe(".pdf");
    expect(chooser.multiple).toBe(true);
  });
});

describe("MergePdfsTool merging", () => {
  it("shows Merging... while the merge runs", async () => {
    const user = userEvent.setup();
    const reply = deferred<{ outputs: ReturnType<typeof hostOutput>[] }>();
    host.handlers["plugin:pdf|merge"] = () => reply.promise;
    render(<MergePdfsTool files={abc()} />);
    await user.click(screen.getByRole("button", { name: /Merge & Download/ }));
    expect(await screen.findByRole("button", { name: /Merging\.\.\./ })).toBeDisabled();
    // The list stays usable meanwhile.
    expect(screen.getByRole("button", { name: "Move B.pdf up" })).toBeEnabled();
    await act(async () => reply.resolve({ outputs: [hostOutput("merged.pdf")] }));
    expect(await screen.findByRole("button", { name: /Merge & Download/ })).toBeEnabled();
  });

  it.each<[string, string, "password" | "internal" | "input", string, number?]>([
    [
      "a file the worker refuses, named by the index the failure carries",
      "PDF 2 is protected by a password; remove the password first",
      "password",
      "Failed to merge PDFs.\n\nB.pdf is protected by a password; remove the password first.",
      1,
    ],
    [
      "the sentence as the worker wrote it when the failure names no file",
      "PDF 2 is protected by a password; remove the password first",
      "password",
      "Failed to merge PDFs.\n\nPDF 2 is protected by a password; remove the password first.",
    ],
    [
      "a sentence about a file that does not start with its place, after the file's name",
      "The page ranges of this file are wrong",
      "input",
      "Failed to merge PDFs.\n\nC.pdf: The page ranges of this file are wrong.",
      2,
    ],
    [
      "a worker that stopped, where another try may help, without one",
      "The processing worker stopped unexpectedly",
      "internal",
      "Failed to merge PDFs. Please try again.",
    ],
    [
      "a library's own wording as a plain sentence",
      "json.exception.parse_error.101 at /tmp/tarnwick-spool/x",
      "input",
      "Failed to merge PDFs.\n\nThis file could not be processed. The details are in the log.",
    ],
  ])("logs and alerts %s, saves nothing and keeps the list", async (_label, reason, kind, alerted, file) => {
    const user = userEvent.setup();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers["plugin:pdf|merge"] = () => {
      throw new ipc.HostError(reason, kind, file);
    };
    render(<MergePdfsTool files={abc()} />);
    await user.click(screen.getByRole("button", { name: /Merge & Download/ }));
    await vi.waitFor(() => expect(alerts).toContain(alerted));
    expect(log).toHaveBeenCalledWith("Failed to merge PDFs:", expect.objectContaining({ message: reason }));
    expect(host.saved).toEqual([]);
    expect(shownNames()).toEqual(["A.pdf", "B.pdf", "C.pdf"]);
    expect(screen.getByRole("button", { name: /Merge & Download/ })).toBeEnabled();
  });
});

describe("MergePdfsTool page ranges", () => {
  const counts: Record<string, number> = { "A.pdf": 3, "B.pdf": 8 };
  const firstPages = (h: typeof host) => {
    h.handlers["plugin:pdf|thumbnails"] = ({ files, progress }) => {
      const pageCount = counts[files[0].name] ?? 2;
      progress({ page: 1, pageCount, width: 595, height: 842, rotation: 0, image: "data:image/jpeg;base64,AA" });
      return { result: { pageCount } };
    };
  };

  it("shows each file's first page and sends one range per file in the shown order", async () => {
    const user = userEvent.setup();
    firstPages(host);
    render(<MergePdfsTool files={[pdfFile("A.pdf"), pdfFile("B.pdf")]} />);
    await vi.waitFor(() => expect(screen.getByRole("list").querySelectorAll("img")).toHaveLength(2));
    expect(host.callsOf("plugin:pdf|thumbnails").map((c) => c.args.pages)).toEqual(["1", "1"]);
    const fieldOf = (name: string) => screen.getByRole("textbox", { name: `Pages of ${name}` });
    expect(fieldOf("B.pdf")).toHaveAttribute("placeholder", "All 8 pages");
    await user.type(fieldOf("A.pdf"), "4");
    expect(screen.getByText("Page 4 does not exist: the document has 3 pages")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Merge & Download/ })).toBeDisabled();
    await user.clear(fieldOf("A.pdf"));
    await user.type(fieldOf("B.pdf"), "2-3, 7-");
    await user.click(screen.getByRole("button", { name: "Move B.pdf up" }));
    await user.click(screen.getByRole("button", { name: /Merge & Download/ }));
    await vi.waitFor(() => expect(host.callsOf("plugin:pdf|merge")).toHaveLength(1));
    expect(host.callsOf("plugin:pdf|merge")[0].args).toMatchObject({ ranges: "2-3, 7-;" });
    expect(host.callsOf("plugin:pdf|merge")[0].fileNames).toEqual(["B.pdf", "A.pdf"]);
  });

  it("sends no ranges when every file is taken whole", async () => {
    const user = userEvent.setup();
    firstPages(host);
    render(<MergePdfsTool files={[pdfFile("A.pdf"), pdfFile("B.pdf")]} />);
    await user.click(screen.getByRole("button", { name: /Merge & Download/ }));
    await vi.waitFor(() => expect(host.callsOf("plugin:pdf|merge")).toHaveLength(1));
    expect(host.callsOf("plugin:pdf|merge")[0].args.ranges).toBeUndefined();
  });
});
