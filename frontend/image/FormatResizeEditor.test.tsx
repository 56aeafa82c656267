import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { invoke } from "../shell/ipc";
import { FormatResizeEditor } from "./FormatResizeEditor";
import { fakeHost, hostOutput, recordAlerts, type FakeHost } from "../testing/fakeHost";
import { SavedNoticeHost } from "../shell/saving/SavedNoticeHost";

vi.mock("../shell/ipc", async (original) => ({ ...(await original()), invoke: vi.fn() }));

const image = (name: string, type: string) => new File([new Uint8Array(64)], name, { type });

let host: FakeHost;
let alerts: string[];

beforeEach(() => {
  host = fakeHost({ invoke });
  host.handlers["plugin:imaging|probe"] = () => ({ result: { width: 4000, height: 3000 }, outputs: [] });
  host.handlers["plugin:imaging|resize"] = ({ args, files }) => ({
    result: {},
    outputs: [hostOutput(`${files[0].name.replace(/\.[^.]*$/, "")}-resized.${String(args.format)}`, "image/webp")],
  });
  alerts = recordAlerts();
});

afterEach(() => vi.restoreAllMocks());

const widthField = () => screen.getByLabelText("Width (px)");
const heightField = () => screen.getByLabelText("Height (px)");
const processButton = () => screen.getByRole("button", { name: /Process & Download|Processing/ });

async function renderEditor(file = image("photo.jpg", "image/jpeg"), size = "4000") {
  render(
    <>
      <FormatResizeEditor file={file} />
      <SavedNoticeHost />
    </>,
  );
  await waitFor(() => expect(widthField()).toHaveValue(Number(size)));
}

async function typeInto(field: HTMLElement, text: string) {
  await userEvent.clear(field);
  if (text !== "") await userEvent.type(field, text);
}

describe("FormatResizeEditor dimensions", () => {
  it("reads the natural size through the host and links height to a typed width", async () => {
    await renderEditor();
    expect(host.processing()[0]).toMatchObject({ command: "plugin:imaging|probe", fileNames: ["photo.jpg"] });
    expect(heightField()).toHaveValue(3000);
    await typeInto(widthField(), "800");
    expect(heightField()).toHaveValue(600);
  });

  it("takes the ratio from the natural size, not the fields: height 800 then width 800", async () => {
    await renderEditor();
    await typeInto(heightField(), "800");
    expect(widthField()).toHaveValue(1067);
    await typeInto(widthField(), "800");
    expect(heightField()).toHaveValue(600);
  });

  it.each<[string, [number, number], "width" | "height", string, number]>([
    ["a half rounds up", [4, 3], "width", "2", 2],
    ["a third rounds down", [3, 4], "width", "1", 1],
    ["two thirds round up", [3, 2], "width", "1", 1],
    ["a wide image", [1920, 1080], "height", "720", 1280],
    ["an odd ratio", [1001, 333], "width", "500", 166],
  ])("linked rounding: %s", async (_, [w, h], side, typed, other) => {
    host.handlers["plugin:imaging|probe"] = () => ({ result: { width: w, height: h }, outputs: [] });
    await renderEditor(undefined, String(w));
    const [edited, linkedField] = side === "width" ? [widthField(), heightField()] : [heightField(), widthField()];
    await typeInto(edited, typed);
    expect(linkedField).toHaveValue(other);
  });

  it("leaves the other side alone when unlinked, and toggling changes no field", async () => {
    await renderEditor();
    await userEvent.click(screen.getByRole("button", { name: "Linked" }));
    expect(screen.getByRole("button", { name: "Unlinked" })).toHaveAttribute("aria-pressed", "false");
    await typeInto(widthField(), "800");
    expect(heightField()).toHaveValue(3000);
    await userEvent.click(screen.getByRole("button", { name: "Unlinked" }));
    expect(widthField()).toHaveValue(800);
    expect(heightField()).toHaveValue(3000);
  });

  it.each([
    ["the engine's own words", "no decode delegate for this image format", "This file could not be processed. The details are in the log."],
    ["the worker's sentence", "Failed to load image: improper image header", "Failed to load image: improper image header."],
  ])("says the size is unknown, with why (%s), and offers no processing", async (_label, failure, reason) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    host.handlers["plugin:imaging|probe"] = () => {
      throw new Error(failure);
    };
    render(<FormatResizeEditor file={image("broken.png", "image/png")} />);
    expect(await screen.findByRole("alert")).toHaveTextContent(`Image size unknown: ${reason}`);
    expect(widthField()).toHaveValue(null);
    expect(widthField()).toHaveAttribute("placeholder", "size unknown");
    expect(widthField()).toBeDisabled();
    expect(heightField()).toBeDisabled();
    expect(screen.queryByDisplayValue("800")).not.toBeInTheDocument();
    expect(processButton()).toBeDisabled();
    expect(host.processing()).toHaveLength(1);
  });

  it("disables processing while a side is empty or zero and guards with the alert", async () => {
    await renderEditor();
    await typeInto(widthField(), "");
    expect(processButton()).toBeDisabled();
    expect(heightField()).toHaveValue(3000);
    await userEvent.type(widthField(), "{Enter}");
    expect(alerts).toEqual(["Please enter valid dimensions"]);
    await typeInto(widthField(), "0");
    expect(processButton()).toBeDisabled();
    await typeInto(widthField(), "12");
    expect(processButton()).toBeEnabled();
    expect(host.processing().map((call) => call.command)).toEqual(["plugin:imaging|probe"]);
  });
});

describe("FormatResizeEditor processing", () => {
  it("resizes through the host, saves under the host's name and shows the notice", async () => {
    await renderEditor();
    await typeInto(widthField(), "800");
    await userEvent.click(processButton());
    await screen.findByText("File Saved Successfully");
    const resize = host.processing()[1];
    expect(resize).toEqual({
      command: "plugin:imaging|resize",
      args: {
        width: 800,
        height: 600,
        maintainAspectRatio: true,
        format: "jpeg",
        naming: "editor",
        quality: 90,
        stripMetadata: true,
      },
      fileNames: ["photo.jpg"],
    });
    expect(host.savedNames()).toEqual(["photo-resized.jpeg"]);
    expect(screen.getByText("photo-resized.jpeg")).toBeInTheDocument();
    expect(processButton()).toHaveTextContent("Process & Download");
    expect(processButton()).toBeEnabled();
  });

  it("names in the notice the file the host really wrote", async () => {
    host.handlers["plugin:processing|save"] = () => ({ name: "photo-resized (1).jpeg" });
    await renderEditor();
    await userEvent.click(processButton());
    expect(await screen.findByRole("status")).toHaveTextContent(
      "photo-resized (1).jpeg has been saved to your Downloads folder.",
    );
  });

  it("passes the chosen format, the quality, the strip choice and the link state", async () => {
    await renderEditor(image("shot.png", "image/png"));
    expect(screen.getByRole("button", { name: "PNG" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "PNG" }));
    await userEvent.type(screen.getByPlaceholderText("Search formats..."), "webp");
    await userEvent.click(screen.getByRole("button", { name: /WebP/ }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "WebP" })).toHaveFocus();
    await userEvent.click(screen.getByLabelText("Strip metadata (EXIF, XMP, etc.)"));
    await userEvent.click(screen.getByRole("button", { name: "Linked" }));
    // A range input takes its value by a change event.
    const slider = screen.getByLabelText("Quality");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, "42");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(screen.getByText("42%")).toBeInTheDocument();
    await userEvent.click(processButton());
    await screen.findByText("File Saved Successfully");
    expect(host.processing()[1].args).toMatchObject({
      format: "webp",
      quality: 42,
      stripMetadata: false,
      maintainAspectRatio: false,
      width: 4000,
      height: 3000,
    });
    expect(host.savedNames()).toEqual(["shot-resized.webp"]);
  });

  it.each([
    ["image/heif", "JPEG"],
    ["", "JPEG"],
    ["image/tiff", "TIFF"],
    // A camera raw format cannot be written, so such an input starts as JPEG.
    ["image/x-canon-crw", "JPEG"],
  ])("an input of type %j starts with the format %s", async (type, label) => {
    render(<FormatResizeEditor file={image("input.bin", type)} />);
    expect(screen.getByRole("button", { name: label })).toBeInTheDocument();
    await waitFor(() => expect(widthField()).toHaveValue(4000));
  });

  it.each([
    {
      // A failed save is alerted with its reason.
      step: "plugin:processing|save",
      failure: new Error("The Downloads folder cannot be written"),
      reason: "The Downloads folder cannot be written.",
    },
    {
      // The engine's own wording is no sentence for the user; the log has it.
      step: "plugin:imaging|resize",
      failure: new Error("no encode delegate for this image format `CR2'"),
      reason: "This file could not be processed. The details are in the log.",
    },
  ])("a failure of $step is alerted, saves nothing and leaves the editor ready", async ({ step, failure, reason }) => {
    host.handlers[step] = () => {
      throw failure;
    };
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await renderEditor();
    await userEvent.click(processButton());
    await waitFor(() => expect(alerts).toEqual([`Failed to process image.\n\n${reason}`]));
    expect(logged).toHaveBeenCalledWith("Processing failed:", failure);
    expect(host.savedNames()).toEqual([]);
    expect(screen.queryByText("File Saved Successfully")).not.toBeInTheDocument();
    expect(processButton()).toBeEnabled();
    expect(widthField()).toHaveValue(4000);
  });

  it("still saves when the editor is switched away while the host works", async () => {
    let finish: () => void = () => {};
    host.handlers["plugin:imaging|resize"] = () =>
      new Promise((resolve) => {
        finish = () => resolve({ result: {}, outputs: [hostOutput("photo-resized.jpeg", "image/webp")] });
      });
    await renderEditor();
    await userEvent.click(processButton());
    await waitFor(() => expect(host.processing()).toHaveLength(2));
    cleanup();
    await act(async () => finish());
    await waitFor(() => expect(host.savedNames()).toEqual(["photo-resized.jpeg"]));
  });

  it("shows Processing... and a disabled button while the host works", async () => {
    let finish: () => void = () => {};
    host.handlers["plugin:imaging|resize"] = () =>
      new Promise((resolve) => {
        finish = () => resolve({ result: {}, outputs: [hostOutput("photo-resized.jpeg", "image/webp")] });
      });
    await renderEditor();
    await userEvent.click(processButton());
    await waitFor(() => expect(processButton()).toHaveTextContent("Processing..."));
    expect(processButton()).toBeDisabled();
    await act(async () => finish());
    await screen.findByText("File Saved Successfully");
  });
});
