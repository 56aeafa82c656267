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
