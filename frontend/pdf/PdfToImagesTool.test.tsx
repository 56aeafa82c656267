import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { PdfToImagesTool } from "./PdfToImagesTool";
import { deferred } from "../testing/deferred";
import { fakeHostForEachTest, hostOutput, pdfFile, type HostRequest } from "../testing/fakeHost";
import { heldOutputIds } from "../shell/processing/runProcessing";
import * as ipc from "../shell/ipc";
import { SavedNoticeHost } from "../shell/saving/SavedNoticeHost";

vi.mock("../shell/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell/ipc")>()),
  invoke: vi.fn(),
  isDesktopShell: vi.fn(),
}));

let log: ReturnType<typeof vi.spyOn>;
let errorLog: ReturnType<typeof vi.spyOn>;
const host = fakeHostForEachTest(ipc, (host) => {
  host.handlers["plugin:pdf|page_count"] = () => ({ result: { pageCount: 3 } });
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  errorLog = vi.spyOn(console, "error").mockImplementation(() => {});
});

const convertButton = () => screen.getByRole("button", { name: /Convert & Download/ });

async function loaded(file = pdfFile("report.pdf")) {
  render(
    <>
      <PdfToImagesTool file={file} />
      <SavedNoticeHost />
    </>,
  );
  await screen.findByText("Total pages: 3");
  return file;
}

describe("PdfToImagesTool opening", () => {
  it("prepares the worker once, loads the page count and chooses all pages", async () => {
    const count = deferred<{ result: unknown }>();
    host.handlers["plugin:pdf|page_count"] = () => count.promise;
    render(<PdfToImagesTool file={pdfFile("report.pdf")} />);
    expect(screen.getByText("Convert PDF to Images")).toBeInTheDocument();
    expect(screen.getByText("Loading PDF...")).toBeInTheDocument();
    expect(screen.getByText("Processing your file, please wait...")).toBeInTheDocument();
    expect(screen.getByLabelText("All pages (—)")).toBeDisabled();
    expect(screen.getByLabelText("First page only")).toBeDisabled();
    expect(screen.getByLabelText("Resolution Scale")).toBeDisabled();
    expect(screen.getByRole("button", { name: /Image Format/ })).toBeDisabled();
    expect(convertButton()).toBeDisabled();

    await act(async () => count.resolve({ result: { pageCount: 3 } }));
    expect(screen.queryByText("Loading PDF...")).not.toBeInTheDocument();
    expect(screen.getByText("Total pages: 3")).toBeInTheDocument();
    expect(screen.getByLabelText("All pages (3)")).toBeChecked();
    expect(convertButton()).toBeEnabled();
    expect(screen.getByText("2x")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Image Format/ })).toHaveTextContent("PNG");

    expect(host.calls.filter((c) => c.command === "plugin:processing|prepare")).toHaveLength(1);
    expect(log.mock.calls.map((c: unknown[]) => c[0])).toEqual([
      "[PDF Converter] Initializing PDF worker...",
      "[PDF Converter] Loading PDF file...",
      "[PDF Converter] Worker source set to:",
      "[PDF Converter] PDF loaded successfully. Pages: 3",
    ]);
  });

  it("shows a file the worker cannot open in the error box and keeps the action disabled", async () => {
    host.handlers["plugin:pdf|page_count"] = () => {
      throw new Error("Document is encrypted");
    };
    render(<PdfToImagesTool file={pdfFile("locked.pdf")} />);
    const box = await screen.findByRole("alert");
    expect(within(box).getByText("Failed to load PDF file")).toBeInTheDocument();
    expect(within(box).getByText("Document is encrypted.")).toBeInTheDocument();
    expect(screen.queryByText("Loading PDF...")).not.toBeInTheDocument();
    expect(screen.queryByText(/Total pages/)).not.toBeInTheDocument();
    expect(screen.getByLabelText("All pages (—)")).not.toBeChecked();
    expect(convertButton()).toBeDisabled();
    expect(errorLog).toHaveBeenCalledWith(
      "[PDF Converter] Error loading PDF:",
      expect.objectContaining({ message: "Document is encrypted" }),
    );
  });

  it("logs a worker that will not start and carries on", async () => {
    vi.mocked(await import("../shell/ipc")).invoke.mockImplementationOnce(async () => {
      throw new Error("no worker");
    });
    await loaded();
    expect(errorLog).toHaveBeenCalledWith(
      "[PDF Converter] Failed to set worker source:",
      expect.objectContaining({ message: "no worker" }),
    );
  });
});

describe("PdfToImagesTool converting", () => {
  it("converts all pages with the chosen settings, shows progress and the saved notice", async () => {
    const user = userEvent.setup();
    const reply = deferred<{ result: unknown; outputs: ReturnType<typeof hostOutput>[] }>();
    let call: HostRequest | undefined;
    host.handlers["plugin:pdf|to_images"] = (c) => {
      call = c;
      return reply.promise;
    };
    await loaded();

    await user.click(screen.getByRole("button", { name: /Image Format/ }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: /JPEG/ }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Image Format/ })).toHaveTextContent("JPEG");

    await user.click(convertButton());
    expect(await screen.findByRole("button", { name: /Converting\.\.\./ })).toBeDisabled();
    await vi.waitFor(() => expect(call).toBeDefined());
    expect(call?.args).toMatchObject({ format: "jpeg", scale: 2, pages: "all" });
    expect(log).toHaveBeenCalledWith("[PDF Converter] Starting conversion...", {
      file: "report.pdf",
      format: "jpeg",
      scale: 2,
      pages: "all",
    });
    expect(screen.getByText("Page 1 of 3")).toBeInTheDocument();

    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    act(() => {
      call?.progress({ level: "info", message: "[PDF Converter] Rendering page 1..." });
      call?.progress({ level: "warn", message: "[PDF Converter] Canvas.toBlob returned null for image/bmp, trying next format..." });
      call?.progress({ page: 1, total: 3 });
      call?.progress({ page: 2, total: 3 });
    });
    expect(log).toHaveBeenCalledWith("[PDF Converter] Rendering page 1...");
    expect(warn).toHaveBeenCalledWith(
      "[PDF Converter] Canvas.toBlob returned null for image/bmp, trying next format...",
    );
    expect(screen.getByText("Page 3 of 3")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "2");

    await act(async () =>
      reply.resolve({
        result: { pageCount: 3 },
        outputs: [hostOutput("report-images.zip", "application/zip")],
      }),
    );
    await vi.waitFor(() =>
      expect(host.saved).toEqual([{ id: "out-report-images.zip", name: "report-images.zip" }]),
    );
    expect(await screen.findByText("File Saved Successfully")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("report-images.zip");
    expect(log).toHaveBeenCalledWith("[PDF Converter] ZIP file downloaded successfully: report-images.zip");
    // Saved by the host in the same call, which keeps nothing.
    expect(host.calls.find((c) => c.command === "plugin:pdf|to_images")?.args.save).toBe(true);
    expect(heldOutputIds()).toEqual([]);
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();
    expect(convertButton()).toBeEnabled();
  });

  it("converts the first page only into one image", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|to_images"] = () => ({
      result: { pageCount: 1 },
      outputs: [hostOutput("report-page-1.png", "image/png")],
    });
    await loaded();
    await user.click(screen.getByLabelText("First page only"));
    await user.click(convertButton());
    await screen.findByText("File Saved Successfully");
    expect(host.calls.find((c) => c.command === "plugin:pdf|to_images")?.args).toMatchObject({
      pages: "first",
    });
    expect(host.saved).toEqual([{ id: "out-report-page-1.png", name: "report-page-1.png" }]);
    expect(log).toHaveBeenCalledWith("[PDF Converter] File downloaded successfully: report-page-1.png");
  });

  it("names in the notice the file the host really wrote", async () => {
    const user = userEvent.setup();
    host.onSave = (name) => name.replace(".zip", " (1).zip");
    host.handlers["plugin:pdf|to_images"] = () => ({ outputs: [hostOutput("report-images.zip", "application/zip")] });
    await loaded();
    await user.click(convertButton());
    expect(await screen.findByRole("status")).toHaveTextContent(
      "report-images (1).zip has been saved to your Downloads folder.",
    );
  });

  it("shows a failed save in the error box, with no saved notice, and keeps nothing", async () => {
    const user = userEvent.setup();
    host.onSave = () => {
      throw new Error("The Downloads folder cannot be written");
    };
    host.handlers["plugin:pdf|to_images"] = () => ({ outputs: [hostOutput("report-images.zip", "application/zip")] });
    await loaded();
    await user.click(convertButton());
    const box = await screen.findByRole("alert");
    expect(box).toHaveTextContent("Failed to convert PDF to images");
    expect(box).toHaveTextContent("The Downloads folder cannot be written.");
    expect(screen.queryByText("File Saved Successfully")).not.toBeInTheDocument();
    expect(heldOutputIds()).toEqual([]);
  });

  it("takes the scale of the moment the button is pressed", async () => {
    const user = userEvent.setup();
    const reply = deferred<{ outputs: ReturnType<typeof hostOutput>[] }>();
    host.handlers["plugin:pdf|to_images"] = () => reply.promise;
    await loaded();
    const slider = screen.getByLabelText("Resolution Scale");
    fireEvent.change(slider, { target: { value: "2.5" } });
    expect(screen.getByText("2.5x")).toBeInTheDocument();
    await user.click(convertButton());
    await vi.waitFor(() =>
      expect(host.calls.find((c) => c.command === "plugin:pdf|to_images")?.args.scale).toBe(2.5),
    );
    // The controls stay usable while it runs.
    expect(slider).toBeEnabled();
    expect(screen.getByLabelText("First page only")).toBeEnabled();
    fireEvent.change(slider, { target: { value: "4" } });
    expect(screen.getByText("4x")).toBeInTheDocument();
    await act(async () => reply.resolve({ outputs: [hostOutput("report-images.zip", "application/zip")] }));
    expect(host.calls.filter((c) => c.command === "plugin:pdf|to_images")).toHaveLength(1);
  });

  it("shows a failed conversion in the error box and stays ready", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|to_images"] = (c) => {
      c.progress({ level: "error", message: "[PDF Converter] Failed to render page 2: bad stream" });
      throw new Error("Failed to render page 2: bad stream");
    };
    await loaded();
    await user.click(convertButton());
    const box = await screen.findByRole("alert");
    expect(box).toHaveTextContent("Failed to convert PDF to images");
    expect(box).toHaveTextContent("Failed to render page 2: bad stream");
    expect(errorLog).toHaveBeenCalledWith("[PDF Converter] Failed to render page 2: bad stream");
    expect(errorLog).toHaveBeenCalledWith("[PDF Converter] Conversion failed:", expect.any(Error));
    expect(host.saved).toEqual([]);
    expect(screen.queryByText("File Saved Successfully")).not.toBeInTheDocument();
    expect(convertButton()).toBeEnabled();
    expect(screen.getByLabelText("All pages (3)")).toBeChecked();

    // The next start clears the box.
    host.handlers["plugin:pdf|to_images"] = () => ({ outputs: [hostOutput("report-images.zip", "application/zip")] });
    await user.click(convertButton());
    await screen.findByText("File Saved Successfully");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});

describe("PdfToImagesTool page range", () => {
  it("checks the range as it is typed and sends it with the pages it chooses", async () => {
    const user = userEvent.setup();
    host.handlers["plugin:pdf|to_images"] = () => ({ outputs: [hostOutput("report-images.zip", "application/zip")] });
    await loaded();
    await user.click(screen.getByLabelText("Page range"));
    const field = screen.getByRole("textbox", { name: "Pages" });
    expect(convertButton()).toBeDisabled();
    await user.type(field, "2-5");
    expect(screen.getByText("Page 5 does not exist: the document has 3 pages")).toBeInTheDocument();
    expect(field).toHaveAttribute("aria-invalid", "true");
    expect(convertButton()).toBeDisabled();
    await user.clear(field);
    await user.type(field, "2-3");
    expect(field).toHaveAttribute("aria-invalid", "false");
    await user.click(convertButton());
    await vi.waitFor(() => expect(host.callsOf("plugin:pdf|to_images")).toHaveLength(1));
    expect(host.callsOf("plugin:pdf|to_images")[0].args).toMatchObject({ pages: "all", range: "2-3" });
  });
});
