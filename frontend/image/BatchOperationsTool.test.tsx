import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { invoke } from "../shell/ipc";
import { BatchOperationsTool } from "./BatchOperationsTool";
import { SavedNoticeHost } from "../shell/saving/SavedNoticeHost";
import { fakeHost, hostOutput, recordAlerts, type FakeHost, type HostRequest } from "../testing/fakeHost";

vi.mock("../shell/ipc", async (original) => ({ ...(await original()), invoke: vi.fn() }));

const image = (name: string, type = "image/png") => new File([new Uint8Array(8)], name, { type });

let host: FakeHost;
let alerts: string[];
// What the host saw, in order: "convert a.png", "save a-convert.webp", ...
let events: string[];

function answer(suffix: string) {
  return ({ args, files }: HostRequest) => {
    events.push(`${suffix} ${files[0].name}`);
    return {
      result: {},
      outputs: [hostOutput(`${files[0].name.replace(/\.[^.]*$/, "")}-${suffix}.${String(args.format)}`, "image/webp")],
    };
  };
}

beforeEach(() => {
  events = [];
  host = fakeHost({ invoke });
  host.handlers["plugin:imaging|convert"] = answer("convert");
  host.handlers["plugin:imaging|resize"] = answer("resize");
  host.handlers["plugin:imaging|compress"] = answer("compress");
  const save = host.handlers["plugin:processing|save"];
  host.handlers["plugin:processing|save"] = (request) => {
    events.push(`save ${String(request.args.name)}`);
    return save(request);
  };
  alerts = recordAlerts();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const user = () => userEvent.setup({ applyAccept: false });
const processButton = () => screen.getByRole("button", { name: /^Process|Processing/ });

// The tool starts with every image chosen on the intake.
async function renderBatch(names: string[]) {
  render(<BatchOperationsTool files={names.map((n) => image(n))} />);
}

// Starts the run on a fake clock, so the pauses can be measured. (Testing Library's own
// waits need real timers, so the settings are made before.)
function startRun() {
  vi.useFakeTimers();
  fireEvent.click(processButton());
}

// Lets pending promise callbacks (host replies, saves) run without moving the clock.
const settle = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});
const advance = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});

describe("BatchOperationsTool", () => {
  it.each([
    [1, "Process 1 Image"],
    [3, "Process 3 Images"],
  ])("labels the button for %i image(s)", async (count, label) => {
    await renderBatch(["a.png", "b.png", "c.png"].slice(0, count));
    expect(processButton()).toHaveTextContent(label);
    expect(processButton()).toBeEnabled();
  });

  it("reads Process 0 Images and is disabled once the list is emptied", async () => {
    await renderBatch(["a.png"]);
    await user().click(screen.getByRole("button", { name: "Remove a.png" }));
    expect(screen.getByText("No images selected")).toBeInTheDocument();
    expect(processButton()).toHaveTextContent("Process 0 Images");
    expect(processButton()).toBeDisabled();
  });

  it("converts one image after another, each saved before a 500 ms pause", async () => {
    await renderBatch(["a.png", "b.jpg", "c.gif"]);
    startRun();
    await settle();
    expect(events).toEqual(["convert a.png", "save a-convert.webp"]);
    expect(processButton()).toHaveTextContent("Processing...");
    expect(processButton()).toBeDisabled();
    expect(screen.getByRole("status")).toHaveTextContent("Image 1 of 3");

    await advance(499);
    expect(events).toHaveLength(2);
    await advance(1);
    expect(events.slice(2)).toEqual(["convert b.jpg", "save b-convert.webp"]);
    expect(screen.getByRole("status")).toHaveTextContent("Image 2 of 3");

    await advance(500);
    expect(events.slice(4)).toEqual(["convert c.gif", "save c-convert.webp"]);
    // No pause after the last image.
    expect(processButton()).toHaveTextContent("Process 3 Images");
    expect(processButton()).toBeEnabled();
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(vi.getTimerCount()).toBe(0);
    expect(host.processing().map((call) => call.args)).toEqual([
      { format: "webp", quality: 90, stripMetadata: true },
      { format: "webp", quality: 90, stripMetadata: true },
      { format: "webp", quality: 90, stripMetadata: true },
    ]);
  });

  it("waits for each save to finish before pausing and going on", async () => {
    let finishSave: () => void = () => {};
    const save = host.handlers["plugin:processing|save"];
    host.handlers["plugin:processing|save"] = (request) =>
      new Promise((resolve) => {
        events.push("save started");
        finishSave = () => resolve(save(request));
      });
    await renderBatch(["a.png", "b.png"]);
    startRun();
    await advance(2000);
    expect(events).toEqual(["convert a.png", "save started"]);
    await act(async () => finishSave());
    await advance(499);
    expect(events).toEqual(["convert a.png", "save started", "save a-convert.webp"]);
    await advance(1);
    expect(events[3]).toBe("convert b.png");
  });

  it("stops at the failing image: earlier files stay saved, later ones are not processed", async () => {
    const failure = new Error("c.png: improper image header");
    host.handlers["plugin:imaging|convert"] = (request) => {
      if (request.files[0].name === "c.png") throw failure;
      return answer("convert")(request);
    };
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await renderBatch(["a.png", "b.png", "c.png", "d.png", "e.png"]);
    startRun();
    await advance(5000);
    expect(host.savedNames()).toEqual(["a-convert.webp", "b-convert.webp"]);
    expect(host.processing().map((call) => call.fileNames[0])).toEqual(["a.png", "b.png", "c.png"]);
    expect(alerts).toEqual(["Failed to process images.\n\nc.png: improper image header."]);
    expect(logged).toHaveBeenCalledWith("Batch operation failed:", failure);
    expect(processButton()).toHaveTextContent("Process 5 Images");
    expect(processButton()).toBeEnabled();
  });

  it("keeps the format chosen under Convert for Resize, with whole-number sides and emptied = 0", async () => {
    await renderBatch(["holiday.png"]);
    const u = user();
    await u.click(screen.getByRole("button", { name: "WebP" }));
    await u.click(screen.getByRole("button", { name: /^JPEG/ }));
    await u.click(screen.getByRole("button", { name: "Resize" }));
    expect(screen.queryByText("Convert to Format")).not.toBeInTheDocument();
    expect(screen.queryByLabelText("Quality")).not.toBeInTheDocument();
    expect(screen.getByLabelText("Width (px)")).toHaveValue(1920);
    expect(screen.getByLabelText("Height (px)")).toHaveValue(1080);
    await u.clear(screen.getByLabelText("Width (px)"));
    await u.clear(screen.getByLabelText("Height (px)"));
    await u.type(screen.getByLabelText("Height (px)"), "1080.9");
    startRun();
    await settle();
    expect(host.processing()[0]).toEqual({
      command: "plugin:imaging|resize",
      args: { format: "jpeg", width: 0, height: 1080, naming: "batch", stripMetadata: true },
      fileNames: ["holiday.png"],
    });
    expect(host.savedNames()).toEqual(["holiday-resize.jpeg"]);
  });

  it("compresses with the quality slider and the kept format", async () => {
    await renderBatch(["a.png"]);
    const u = user();
    await u.click(screen.getByRole("button", { name: "WebP" }));
    await u.click(screen.getByRole("button", { name: /^AVIF/ }));
    await u.click(screen.getByRole("button", { name: "Compress" }));
    expect(screen.getByRole("button", { name: "Compress" })).toHaveAttribute("aria-pressed", "true");
    const slider = screen.getByLabelText("Quality");
    expect(slider).toHaveAttribute("min", "10");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, "35");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(screen.getByText("35%")).toBeInTheDocument();
    startRun();
    await settle();
    expect(host.processing()[0]).toMatchObject({
      command: "plugin:imaging|compress",
      args: { format: "avif", quality: 35 },
    });
    expect(host.savedNames()).toEqual(["a-compress.avif"]);
  });

  it("lists every chosen image and adds the ones chosen inside the tool after them", async () => {
    await renderBatch(["a.png", "b.png"]);
    await user().upload(screen.getByTestId("image-list-chooser"), [image("c.png")]);
    const rows = within(screen.getByRole("list", { name: "Images to Process (3)" })).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector(".image-list__name")?.textContent)).toEqual([
      "1. a.png",
      "2. b.png",
      "3. c.png",
    ]);
  });

  // Metadata goes by default, as in the editor, for every operation; unticked, it stays.
  it.each([
    ["Convert", "plugin:imaging|convert"],
    ["Resize", "plugin:imaging|resize"],
    ["Compress", "plugin:imaging|compress"],
  ])("%s strips metadata unless the box is cleared", async (operation, command) => {
    await renderBatch(["a.png", "b.png"]);
    const u = user();
    await u.click(screen.getByRole("button", { name: operation }));
    const box = screen.getByRole("checkbox", { name: "Strip metadata (EXIF, XMP, etc.)" });
    expect(box).toBeChecked();
    startRun();
    await advance(1000);
    vi.useRealTimers();
    await u.click(box);
    expect(box).not.toBeChecked();
    startRun();
    await advance(1000);
    expect(host.processing().map((call) => [call.command, call.args.stripMetadata])).toEqual([
      [command, true],
      [command, true],
      [command, false],
      [command, false],
    ]);
  });

  it("finishes a run and saves every output after the tool is switched away", async () => {
    render(<BatchOperationsTool files={[image("a.png")]} />);
    await user().upload(screen.getByTestId("image-list-chooser"), [image("b.png"), image("c.png")]);
    startRun();
    await settle();
    cleanup();
    await advance(1000);
    expect(host.savedNames()).toEqual(["a-convert.webp", "b-convert.webp", "c-convert.webp"]);
  });

  it("runs with the list as it was when the run started", async () => {
    await renderBatch(["a.png", "b.png"]);
    startRun();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Remove b.png" }));
    await advance(1000);
    expect(host.processing().map((call) => call.fileNames[0])).toEqual(["a.png", "b.png"]);
  });

  it("announces the run's saves once, counting them", async () => {
    render(<SavedNoticeHost />);
    await renderBatch(["a.png", "b.png", "c.png"]);
    startRun();
    await advance(400);
    const notice = () => document.querySelector(".saved-notice");
    expect(notice()).toBeNull();
    await advance(2000);
    expect(host.savedNames()).toEqual(["a-convert.webp", "b-convert.webp", "c-convert.webp"]);
    expect(notice()).toHaveTextContent("3 files saved to Downloads.");
  });
});
