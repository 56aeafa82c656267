import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import {
  chosenStrategy,
  estimatedSize,
  estimatedPercent,
  levelTier,
  savedPercent,
  type CompressionMode,
  type PdfAnalysis,
} from "./compressSettings";
import { CompressPdfTool } from "./CompressPdfTool";
import { deferred } from "../testing/deferred";
import { fakeHostForEachTest, hostOutput, pdfFile, type HostRequest } from "../testing/fakeHost";
import * as ipc from "../shell/ipc";

vi.mock("../shell/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell/ipc")>()),
  invoke: vi.fn(),
  isDesktopShell: vi.fn(),
}));

const textHeavy: PdfAnalysis = {
  estimatedImageRatio: 0,
  averagePageComplexity: "moderate",
  recommendation: "keep-text",
  estimatedCompression: { standard: 35, aggressive: 50, keepText: [12, 20, 28] },
  imageByteRatio: 0.05,
};
// A document whose operations are mostly image paintings but whose bytes are mostly text.
const photosInText: PdfAnalysis = {
  estimatedImageRatio: 0.8,
  averagePageComplexity: "simple",
  recommendation: "keep-text",
  estimatedCompression: { standard: 45, aggressive: 80, keepText: [5, 9, 15] },
  imageByteRatio: 0.2,
};
const imageHeavy: PdfAnalysis = {
  estimatedImageRatio: 0.8,
  averagePageComplexity: "simple",
  recommendation: "aggressive",
  estimatedCompression: { standard: 45, aggressive: 80 },
};
const fallback: PdfAnalysis = {
  estimatedImageRatio: 0.5,
  averagePageComplexity: "moderate",
  recommendation: "hybrid",
  estimatedCompression: { standard: 25, aggressive: 60 },
};

describe("compress settings", () => {
  it.each([
    [1, "Low"],
    [33, "Low"],
    [34, "Medium"],
    [66, "Medium"],
    [67, "High"],
    [100, "High"],
  ])("level %i is %s", (level, tier) => {
    expect(levelTier(level)).toBe(tier);
  });

  it.each<[CompressionMode, string, PdfAnalysis | null, string, number]>([
    // Auto keeps the text whatever the analysis says.
    ["auto", "aggressive", imageHeavy, "keep-text", 0],
    ["auto", "keep-text", textHeavy, "keep-text", 20],
    ["auto", "hybrid", fallback, "keep-text", 0],
    ["standard", "aggressive", imageHeavy, "standard", 45],
    ["aggressive", "keep-text", textHeavy, "aggressive", 50],
    ["keep-text", "aggressive", imageHeavy, "keep-text", 0],
    ["auto", "no", null, "keep-text", 0],
  ])("mode %s with %s recommendation runs %s, estimate %i", (mode, _, analysis, strategy, percent) => {
    expect(chosenStrategy(mode, analysis)).toBe(strategy);
    expect(estimatedPercent(mode, analysis)).toBe(percent);
  });

  it.each([
    [33, 12],
    [34, 20],
    [67, 28],
  ])("keep-text's estimate at level %i is its tier's, %i%%", (level, percent) => {
    expect(estimatedPercent("keep-text", textHeavy, level)).toBe(percent);
  });

  it("takes the measured page-image estimates by level, growth included", () => {
    const measured: PdfAnalysis = {
      ...textHeavy,
      estimatedCompression: {
        ...textHeavy.estimatedCompression,
        standardByLevel: [-900, -600, -400],
        aggressiveByLevel: [-150, -50, 10],
      },
    };
    expect(estimatedPercent("standard", measured, 10)).toBe(-900);
    expect(estimatedPercent("aggressive", measured, 90)).toBe(10);
    expect(estimatedSize(1000, -600)).toBe(7000);
  });

  it.each([
    [1000, 500, 50],
    [1000, 1000, 0],
    [1000, 1234, -23],
    [1000, 1025, -2], // -2.5 rounds half upward
    [1000, 995, 1], // 0.5 rounds half upward
  ])("saving %i → %i bytes is %i percent", (original, compressed, percent) => {
    expect(savedPercent(original, compressed)).toBe(percent);
  });
});

const host = fakeHostForEachTest(ipc, (host) => {
  host.handlers["plugin:pdf|analyze"] = () => ({ result: textHeavy });
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const compressButton = () => screen.getByRole("button", { name: /Compress & Preview/ });

async function shown(file = pdfFile("scan.pdf", 100_000)) {
  render(<CompressPdfTool files={[file]} />);
  await screen.findByText("Content Analysis");
  return file;
}

describe("CompressPdfTool analysis", () => {
  it("analyses on show and sets the level from the recommendation", async () => {
    const reply = deferred<{ result: unknown }>();
    let call: HostRequest | undefined;
    host.handlers["plugin:pdf|analyze"] = (c) => {
      call = c;
      return reply.promise;
    };
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    render(<CompressPdfTool files={[pdfFile("scan.pdf", 100_000), pdfFile("second.pdf")]} />);
    expect(screen.getByText("Analyzing PDF content...")).toBeInTheDocument();
    expect(compressButton()).toBeDisabled();
    await vi.waitFor(() => expect(call).toBeDefined());
    act(() => call?.progress({ level: "info", message: "[PDF Analyzer] Starting analysis of scan.pdf" }));
    expect(log).toHaveBeenCalledWith("[PDF Analyzer] Starting analysis of scan.pdf");
    await act(async () => reply.resolve({ result: textHeavy }));

    expect(screen.getByText("📄 Text-Heavy")).toBeInTheDocument();
    expect(screen.getByText("Moderate")).toBeInTheDocument();
    expect(screen.getByText("📝 Keep text")).toBeInTheDocument();
    expect(screen.getByText("Medium (66%)")).toBeInTheDocument();
    expect(screen.getByText("~20%")).toBeInTheDocument();
    // 100000 × 0.8 bytes
    expect(screen.getByText("78.13 KB")).toBeInTheDocument();
    expect(screen.getByText("Size: 97.66 KB")).toBeInTheDocument();
    expect(host.calls.find((c) => c.command === "plugin:pdf|analyze")?.fileNames).toEqual(["scan.pdf"]);
  });

  it.each([
    [imageHeavy, ["🖼️ Image-Heavy", "Simple", "🚀 Aggressive", "Low (33%)", "~0%"]],
    [fallback, ["🔀 Mixed", "Moderate", "⚙️ Hybrid", "Medium (66%)", "~0%"]],
    // The content type follows the measured image bytes, not the count of paintings.
    [photosInText, ["📄 Text-Heavy", "📝 Keep text", "~9%"]],
  ])("shows the analysis %#", async (analysis, texts) => {
    host.handlers["plugin:pdf|analyze"] = () => ({ result: analysis });
    await shown();
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("switching the mode switches the estimate", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|analyze"] = () => ({ result: imageHeavy });
    await shown();
    expect(screen.getByText("~0%")).toBeInTheDocument();
    await user.click(screen.getByLabelText(/Standard \(High Quality\)/));
    expect(screen.getByText("~45%")).toBeInTheDocument();
    expect(screen.getByText("Lower = better quality (99%), Higher = smaller file (90%)")).toBeInTheDocument();
    await user.click(screen.getByLabelText(/Aggressive \(Maximum Compression\)/));
    expect(screen.getByText("⚠️ Higher = more aggressive, lower quality but smaller size")).toBeInTheDocument();
    await user.click(screen.getByLabelText(/Keep text/));
    expect(screen.getByText("~0%")).toBeInTheDocument();
    expect(screen.getByText("Lower = sharper images (300 dpi), Higher = smaller file (96 dpi)")).toBeInTheDocument();
  });

  it("shows an analysis call that fails in the error box", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers["plugin:pdf|analyze"] = () => {
      throw new Error("the worker stopped");
    };
    render(<CompressPdfTool files={[pdfFile("scan.pdf")]} />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to analyze PDF");
    expect(screen.getByRole("alert")).toHaveTextContent("the worker stopped");
    expect(log).toHaveBeenCalledWith("[PDF Compress] Analysis error:", expect.objectContaining({ message: "the worker stopped" }));
    expect(compressButton()).toBeDisabled();
  });

  it("shows only the info box and a note without a file", () => {
    render(<CompressPdfTool files={[]} />);
    expect(screen.getByText("Compress PDF")).toBeInTheDocument();
    expect(screen.getByText("No PDF file selected")).toBeInTheDocument();
    expect(screen.queryByText("Compression Mode")).not.toBeInTheDocument();
  });
});

describe("CompressPdfTool compressing", () => {
  it("runs with the settings of the moment, shows progress, then the result panel", async () => {
    const user = userEvent.setup();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const reply = deferred<{ result: unknown; outputs: ReturnType<typeof hostOutput>[] }>();
    let call: HostRequest | undefined;
    host.handlers["plugin:pdf|compress"] = (c) => {
      call = c;
      return reply.promise;
    };
    await shown();
    await user.click(compressButton());
    expect(await screen.findByRole("button", { name: /Compressing\.\.\./ })).toBeDisabled();
    expect(screen.getByLabelText(/Auto \(Recommended\)/)).toBeDisabled();
    expect(screen.getByLabelText("Compression Level")).toBeDisabled();
    expect(log).toHaveBeenCalledWith("[PDF Compress] Starting compression with mode:", "auto", "level:", 66);
    expect(call?.args).toMatchObject({ mode: "auto", level: 66, recommendation: "keep-text" });

    act(() => {
      call?.progress({ level: "info", message: "[PDF Compress] Using keep-text strategy" });
      call?.progress({ page: 2, total: 4 });
    });
    expect(log).toHaveBeenCalledWith("[PDF Compress] Using keep-text strategy");
    expect(screen.getByText("Processed 2 of 4 pages")).toBeInTheDocument();

    await act(async () =>
      reply.resolve({
        result: { strategy: "keep-text", originalSize: 100_000, compressedSize: 40_000, savedPercent: 60, smaller: true },
        outputs: [hostOutput("scan-compressed.pdf", "application/pdf", 40_000)],
      }),
    );
    expect(screen.getByText("✓ Compression Complete!")).toBeInTheDocument();
    expect(screen.getByText("39.06 KB")).toBeInTheDocument();
    expect(screen.getByText("60%")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Compress & Preview/ })).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: /Download Compressed PDF/ }));
    await vi.waitFor(() =>
      expect(host.saved).toEqual([{ id: "out-scan-compressed.pdf", name: "scan-compressed.pdf" }]),
    );
    // The result stays for another download.
    expect(screen.getByText("✓ Compression Complete!")).toBeInTheDocument();
  });

  it("shows a failed download in the error box with the host's reason", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.onSave = () => {
      throw new Error("The Downloads folder cannot be written");
    };
    host.handlers["plugin:pdf|compress"] = () => ({
      result: { compressedSize: 1 },
      outputs: [hostOutput("scan-compressed.pdf", "application/pdf", 1)],
    });
    await shown();
    await user.click(compressButton());
    await user.click(await screen.findByRole("button", { name: /Download Compressed PDF/ }));
    const box = await screen.findByRole("alert");
    expect(box).toHaveTextContent("Failed to download PDF");
    expect(box).toHaveTextContent("The Downloads folder cannot be written.");
  });

  it("frees a result that arrives after the view has gone", async () => {
    const user = userEvent.setup();
    const reply = deferred<{ result: unknown; outputs: ReturnType<typeof hostOutput>[] }>();
    host.handlers["plugin:pdf|compress"] = () => reply.promise;
    const { unmount } = render(<CompressPdfTool files={[pdfFile("scan.pdf", 100_000)]} />);
    await screen.findByText("Content Analysis");
    await user.click(compressButton());
    await vi.waitFor(() => expect(host.calls.some((c) => c.command === "plugin:pdf|compress")).toBe(true));
    unmount();
    await act(async () =>
      reply.resolve({ result: { compressedSize: 5 }, outputs: [hostOutput("scan-compressed.pdf", "application/pdf", 5)] }),
    );
    await vi.waitFor(() => expect(host.released).toEqual(["out-scan-compressed.pdf"]));
  });

  it("says plainly when the result would not be smaller and offers the original", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|compress"] = () => ({
      result: { originalSize: 100_000, compressedSize: 123_400, savedPercent: -23, smaller: false },
      outputs: [hostOutput("scan.pdf", "application/pdf", 100_000)],
    });
    await shown();
    await user.click(screen.getByLabelText(/Standard \(High Quality\)/));
    await user.click(compressButton());
    expect(await screen.findByText("Not smaller: your original is unchanged")).toBeInTheDocument();
    expect(screen.getByText(/would be 120\.51 KB, not smaller than the original 97\.66 KB/)).toBeInTheDocument();
    expect(screen.queryByText("✓ Compression Complete!")).not.toBeInTheDocument();
    expect(screen.queryByText("-23%")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Download Original PDF/ }));
    await vi.waitFor(() => expect(host.saved).toEqual([{ id: "out-scan.pdf", name: "scan.pdf" }]));
    await user.click(screen.getByRole("button", { name: "Try Different Settings" }));
    expect(compressButton()).toBeEnabled();
  });

  it("runs keep-text when chosen", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|analyze"] = () => ({ result: imageHeavy });
    host.handlers["plugin:pdf|compress"] = () => ({
      result: { compressedSize: 10, smaller: true },
      outputs: [hostOutput("scan-compressed.pdf", "application/pdf", 10)],
    });
    await shown();
    await user.click(screen.getByLabelText(/Keep text/));
    await user.click(compressButton());
    await screen.findByText("✓ Compression Complete!");
    expect(host.calls.find((c) => c.command === "plugin:pdf|compress")?.args).toMatchObject({
      mode: "keep-text",
    });
  });

  it("asks for the password of a file that needs one and sends it with the compression", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|analyze"] = () => ({ result: fallback });
    host.handlers["plugin:pdf|check_protection"] = () => ({ result: { protected: true } });
    host.handlers["plugin:pdf|page_count"] = () => {
      throw new Error("PDF password required");
    };
    host.handlers["plugin:pdf|compress"] = () => ({
      result: { compressedSize: 10, smaller: true },
      outputs: [hostOutput("scan-compressed.pdf", "application/pdf", 10)],
    });
    await shown();
    const field = await screen.findByPlaceholderText("Enter PDF password");
    expect(screen.getByText("✓ This PDF is password protected")).toBeInTheDocument();
    expect(compressButton()).toBeDisabled();
    await user.type(field, " s3cret ");
    await user.click(compressButton());
    await screen.findByText("✓ Compression Complete!");
    expect(host.calls.find((c) => c.command === "plugin:pdf|compress")?.args).toMatchObject({
      mode: "auto",
      password: " s3cret ",
    });
  });

  it("asks no password of a file that opens without one", async () => {
    host.handlers["plugin:pdf|analyze"] = () => ({ result: fallback });
    host.handlers["plugin:pdf|check_protection"] = () => ({ result: { protected: true } });
    host.handlers["plugin:pdf|page_count"] = () => ({ result: { pageCount: 2 } });
    await shown();
    await vi.waitFor(() => expect(host.calls.some((c) => c.command === "plugin:pdf|page_count")).toBe(true));
    expect(screen.queryByPlaceholderText("Enter PDF password")).not.toBeInTheDocument();
    expect(compressButton()).toBeEnabled();
  });

  it("says what the result lost or kept: protection, PDF/A", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|compress"] = () => ({
      result: { compressedSize: 10, smaller: true, protectionRemoved: true, pdfaPart: 1 },
      outputs: [hostOutput("scan-compressed.pdf", "application/pdf", 10)],
    });
    await shown();
    await user.click(compressButton());
    expect(await screen.findByText(/Protection was removed/)).toBeInTheDocument();
    expect(screen.getByText("Still PDF/A-1, in the form it allows.")).toBeInTheDocument();
  });

  it("shows an estimate larger than the file as such, never a negative percent", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|analyze"] = () => ({
      result: {
        ...textHeavy,
        estimatedCompression: { ...textHeavy.estimatedCompression, standardByLevel: [-2286, -2000, -1500] },
      },
    });
    await shown();
    await user.click(screen.getByLabelText(/Standard \(High Quality\)/));
    expect(screen.getByText("larger than the original")).toBeInTheDocument();
    expect(screen.queryByText(/~-/)).not.toBeInTheDocument();
  });

  it("Try Different Settings brings back the action without a new analysis", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|compress"] = () => ({
      result: { compressedSize: 50_000 },
      outputs: [hostOutput("scan-compressed.pdf", "application/pdf", 50_000)],
    });
    await shown();
    await user.click(compressButton());
    await screen.findByText("✓ Compression Complete!");
    await user.click(screen.getByRole("button", { name: "Try Different Settings" }));
    expect(screen.queryByText("✓ Compression Complete!")).not.toBeInTheDocument();
    expect(host.released).toEqual(["out-scan-compressed.pdf"]);
    expect(compressButton()).toBeEnabled();
    await user.click(compressButton());
    await screen.findByText("✓ Compression Complete!");
    expect(host.calls.filter((c) => c.command === "plugin:pdf|analyze")).toHaveLength(1);
    expect(host.calls.filter((c) => c.command === "plugin:pdf|compress")).toHaveLength(2);
  });

  it.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>]>([
    ["another strategy", (user) => user.click(screen.getByLabelText(/Aggressive \(Maximum Compression\)/))],
    ["another level", async () => {
      const slider = screen.getByLabelText("Compression Level");
      act(() => {
        // The slider's own input event, as a drag sends it.
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(slider, "90");
        slider.dispatchEvent(new Event("input", { bubbles: true }));
      });
    }],
  ])("%s lets the shown result go; the next download saves the new run's output", async (_label, change) => {
    const user = userEvent.setup();
    let run = 0;
    host.handlers["plugin:pdf|compress"] = ({ args }) => {
      run += 1;
      return {
        result: { compressedSize: 1000 * run, smaller: true },
        outputs: [{ ...hostOutput(`scan-compressed.pdf`, "application/pdf", 1000 * run), id: `run-${run}-${String(args.mode)}-${String(args.level)}` }],
      };
    };
    await shown();
    await user.click(compressButton());
    await screen.findByText("✓ Compression Complete!");
    await change(user);
    expect(screen.queryByText("✓ Compression Complete!")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Download Compressed PDF/ })).not.toBeInTheDocument();
    expect(host.released).toEqual(["run-1-auto-66"]);
    await user.click(compressButton());
    await screen.findByText("✓ Compression Complete!");
    await user.click(screen.getByRole("button", { name: /Download Compressed PDF/ }));
    await vi.waitFor(() => expect(host.saved.map((save) => save.id)).toEqual([expect.stringMatching(/^run-2-/)]));
    expect(host.saved[0].id).not.toBe("run-2-auto-66");
  });

  it("shows a failed compression in the error box, brought into view, and keeps the settings", async () => {
    const user = userEvent.setup();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    host.handlers["plugin:pdf|compress"] = (c) => {
      c.progress({ level: "error", message: "[PDF Compress Standard] Error on page 3: broken" });
      throw new Error("Standard compression failed: Failed to process page 3: broken");
    };
    await shown();
    await user.click(screen.getByLabelText(/Standard \(High Quality\)/));
    await user.click(compressButton());
    const box = await screen.findByRole("alert");
    expect(box).toHaveTextContent("Failed to compress PDF");
    expect(box).toHaveTextContent("Standard compression failed: Failed to process page 3: broken");
    // The box heads the tool, above where the button was pressed.
    expect(scrolled.mock.contexts).toContain(box);
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    expect(log).toHaveBeenCalledWith("[PDF Compress Standard] Error on page 3: broken");
    expect(log).toHaveBeenCalledWith("[PDF Compress] Compression error:", expect.any(Error));
    expect(screen.getByLabelText(/Standard \(High Quality\)/)).toBeChecked();
    expect(compressButton()).toBeEnabled();

    // A new start clears the box.
    host.handlers["plugin:pdf|compress"] = () => ({
      result: { compressedSize: 1 },
      outputs: [hostOutput("scan-compressed.pdf", "application/pdf", 1)],
    });
    await user.click(compressButton());
    await screen.findByText("✓ Compression Complete!");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("logs the worker's warnings at warning level", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    host.handlers["plugin:pdf|analyze"] = (c) => {
      c.progress({ level: "warn", message: "[PDF Analyzer] Could not analyze page 2: bad" });
      return { result: textHeavy };
    };
    await shown();
    expect(warn).toHaveBeenCalledWith("[PDF Analyzer] Could not analyze page 2: bad");
  });
});
