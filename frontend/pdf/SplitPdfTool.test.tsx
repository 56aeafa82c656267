import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/deferred";
import { fakeHostForEachTest, recordAlerts, hostOutput, pdfFile, type HostRequest } from "../testing/fakeHost";
import * as ipc from "../shell/ipc";
import { SplitPdfTool } from "./SplitPdfTool";

vi.mock("../shell/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell/ipc")>()),
  invoke: vi.fn(),
  isDesktopShell: vi.fn(),
}));

let alerts: string[] = [];
const host = fakeHostForEachTest(ipc, () => {
  alerts = recordAlerts();
});

describe("SplitPdfTool", () => {
  it("splits the first file only and saves the host's archive", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|split"] = () => ({
      result: { pageCount: 3 },
      outputs: [hostOutput("Q1 Results-split.zip", "application/zip")],
    });
    render(<SplitPdfTool files={[pdfFile("Q1 Results.pdf"), pdfFile("other.pdf")]} />);
    expect(screen.getByText("Selected File")).toBeInTheDocument();
    expect(screen.getByText("Q1 Results.pdf")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Split & Download as ZIP/ }));
    await vi.waitFor(() =>
      expect(host.saved).toEqual([{ id: "out-Q1 Results-split.zip", name: "Q1 Results-split.zip" }]),
    );
    expect(host.calls.find((c) => c.command === "plugin:pdf|split")?.fileNames).toEqual(["Q1 Results.pdf"]);
    expect(alerts).toEqual([]);
  });

  it("shows Splitting... and the page progress while it runs", async () => {
    const user = userEvent.setup();
    const reply = deferred<{ outputs: ReturnType<typeof hostOutput>[] }>();
    let call: HostRequest | undefined;
    host.handlers["plugin:pdf|split"] = (c) => {
      call = c;
      return reply.promise;
    };
    render(<SplitPdfTool files={[pdfFile("report.pdf")]} />);
    await user.click(screen.getByRole("button", { name: /Split & Download as ZIP/ }));
    expect(await screen.findByRole("button", { name: /Splitting\.\.\./ })).toBeDisabled();
    act(() => call?.progress({ page: 1, total: 3 }));
    expect(screen.getByText("Page 2 of 3")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "1");
    await act(async () => reply.resolve({ outputs: [hostOutput("report-split.zip", "application/zip")] }));
    expect(await screen.findByRole("button", { name: /Split & Download as ZIP/ })).toBeEnabled();
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();
  });

  it("logs and alerts a failure and saves nothing", async () => {
    const user = userEvent.setup();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers["plugin:pdf|split"] = () => {
      throw new Error("The PDF is encrypted");
    };
    render(<SplitPdfTool files={[pdfFile("locked.pdf")]} />);
    await user.click(screen.getByRole("button", { name: /Split & Download as ZIP/ }));
    await vi.waitFor(() =>
      expect(alerts).toContain("Failed to split PDF.\n\nThe PDF is encrypted."),
    );
    expect(log).toHaveBeenCalledWith("Failed to split PDF:", expect.objectContaining({ message: "The PDF is encrypted" }));
    expect(host.saved).toEqual([]);
  });

  it("offers nothing to split without a file", () => {
    render(<SplitPdfTool files={[]} />);
    expect(screen.getByText("No file selected")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Split & Download as ZIP/ })).toBeDisabled();
  });
});

describe("SplitPdfTool choices", () => {
  const withPages = (pageCount: number) => {
    host.handlers["plugin:pdf|page_count"] = () => ({ result: { pageCount } });
    host.handlers["plugin:pdf|split"] = () => ({ outputs: [hostOutput("report-split.zip", "application/zip")] });
  };
  const splitButton = () => screen.getByRole("button", { name: /Split & Download as ZIP/ });
  const sentArgs = () => host.callsOf("plugin:pdf|split").map((c) => c.args);

  it("splits every page by default", async () => {
    const user = userEvent.setup();
    withPages(8);
    render(<SplitPdfTool files={[pdfFile("report.pdf")]} />);
    expect(screen.getByLabelText(/Every page/)).toBeChecked();
    await user.click(splitButton());
    await vi.waitFor(() => expect(sentArgs()).toHaveLength(1));
    expect(sentArgs()[0]).toMatchObject({ mode: "pages" });
  });

  it.each([
    ["By ranges", "Page Ranges", "1-3, 9", "Page 9 does not exist: the document has 8 pages", "1-3, 5, 8-", { mode: "ranges", ranges: "1-3, 5, 8-" }],
    ["Every N pages", "Pages per Part", "0", "Enter a whole number of pages, 1 or more", "3", { mode: "every", every: 3 }],
    ["By size (MB)", "Largest Part (MB)", "0", "Enter a size of at least 0.1 MB", "2.5", { mode: "size", maxSizeMb: 2.5 }],
  ])("%s: a bad value is shown and holds the split back; a good one is sent", async (choice, label, bad, sentence, good, args) => {
    const user = userEvent.setup();
    withPages(8);
    render(<SplitPdfTool files={[pdfFile("report.pdf")]} />);
    await screen.findByText("8 pages");
    await user.click(screen.getByLabelText(new RegExp(choice.replace(/[()]/g, "\\$&"))));
    const field = screen.getByLabelText(label);
    await user.clear(field);
    await user.type(field, bad);
    expect(screen.getByText(sentence)).toBeInTheDocument();
    expect(splitButton()).toBeDisabled();
    await user.clear(field);
    await user.type(field, good);
    await user.click(splitButton());
    await vi.waitFor(() => expect(sentArgs()).toHaveLength(1));
    expect(sentArgs()[0]).toMatchObject(args);
  });

  it("splits by bookmarks without a field", async () => {
    const user = userEvent.setup();
    withPages(8);
    render(<SplitPdfTool files={[pdfFile("report.pdf")]} />);
    await user.click(screen.getByLabelText(/By bookmarks/));
    await user.click(splitButton());
    await vi.waitFor(() => expect(sentArgs()[0]).toMatchObject({ mode: "bookmarks" }));
  });

  it("at chosen points: the cuts between thumbnails become the ranges sent", async () => {
    const user = userEvent.setup();
    withPages(6);
    host.handlers["plugin:pdf|thumbnails"] = ({ progress }) => {
      for (let page = 1; page <= 6; page++)
        progress({ page, pageCount: 6, width: 595, height: 842, rotation: 0, image: "data:image/jpeg;base64,AA" });
      return { result: { pageCount: 6 } };
    };
    render(<SplitPdfTool files={[pdfFile("report.pdf")]} />);
    await user.click(screen.getByLabelText(/At chosen points/));
    await screen.findByRole("button", { name: "Cut after page 2" });
    expect(screen.queryByRole("button", { name: "Cut after page 6" })).not.toBeInTheDocument();
    expect(splitButton()).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Cut after page 4" }));
    await user.click(screen.getByRole("button", { name: "Cut after page 2" }));
    await user.click(screen.getByRole("button", { name: "Cut after page 5" }));
    await user.click(screen.getByRole("button", { name: "Cut after page 5" }));
    expect(screen.getByRole("button", { name: "Cut after page 2" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByText("1-2, 3-4, 5-6")).toBeInTheDocument();
    await user.click(splitButton());
    await vi.waitFor(() => expect(sentArgs()[0]).toMatchObject({ mode: "ranges", ranges: "1-2, 3-4, 5-6" }));
  });
});
