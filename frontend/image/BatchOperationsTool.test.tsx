import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { invoke } from "../shell/ipc";
import { BatchOperationsTool, batchGroups, GROUP_BYTES, GROUP_FILES } from "./BatchOperationsTool";
import { SavedNoticeHost } from "../shell/saving/SavedNoticeHost";
import { fakeHost, hostOutput, recordAlerts, type FakeHost, type HostRequest } from "../testing/fakeHost";

vi.mock("../shell/ipc", async (original) => ({ ...(await original()), invoke: vi.fn() }));

const image = (name: string, type = "image/png") => new File([new Uint8Array(8)], name, { type });

// A file that says it is `size` bytes without holding them.
const sized = (name: string, size: number) => Object.defineProperty(image(name), "size", { value: size });

let host: FakeHost;
let alerts: string[];
// What the host saw, in order: "convert a.png", "save a-convert.webp", ...
let events: string[];

// Names the host's worker cannot process, with its reason.
let failing: Map<string, string>;

// The worker's reply to a call over a group: the outputs of the files that succeeded, in order,
// and the others listed as failures.
function answer(suffix: string) {
  return ({ args, files, progress }: HostRequest) => {
    events.push(`${suffix} ${files.map((f) => f.name).join(",")}`);
    const outputs = [];
    const failures = [];
    for (const [i, file] of files.entries()) {
      progress({ done: i + 1, total: files.length, file: i });
      const error = failing.get(file.name);
      if (error) failures.push({ file: i, name: file.name, error });
      else outputs.push(hostOutput(`${file.name.replace(/\.[^.]*$/, "")}-${suffix}.${String(args.format)}`, "image/webp"));
    }
    return { result: failures.length ? { failures } : {}, outputs };
  };
}

beforeEach(() => {
  events = [];
  failing = new Map();
  host = fakeHost({ invoke });
  host.handlers["plugin:imaging|convert"] = answer("convert");
  host.handlers["plugin:imaging|resize"] = answer("resize");
  host.handlers["plugin:imaging|compress"] = answer("compress");
  const save = host.handlers["plugin:processing|save"];
  host.handlers["plugin:processing|save"] = (request) => {
    const reply = save(request) as { name: string };
    events.push(`save ${reply.name}`);
    return reply;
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

  it("converts the list in one call and saves each output in list order, with no pause", async () => {
    await renderBatch(["a.png", "b.jpg", "c.gif"]);
    startRun();
    await settle();
    expect(events).toEqual([
      "convert a.png,b.jpg,c.gif",
      "save a-convert.webp",
      "save b-convert.webp",
      "save c-convert.webp",
    ]);
    // Nothing waited on the clock between the files.
    expect(vi.getTimerCount()).toBe(0);
    expect(processButton()).toHaveTextContent("Process 3 Images");
    expect(processButton()).toBeEnabled();
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(host.processing().map((call) => call.args)).toEqual([
      { format: "webp", quality: 90, stripMetadata: true, onProgress: expect.anything() },
    ]);
  });

  it("shows the image being worked on as the worker reports each one", async () => {
    let report: (done: number) => void = () => {};
    let finish: () => void = () => {};
    host.handlers["plugin:imaging|convert"] = (request) =>
      new Promise((resolve) => {
        report = (done) => request.progress({ done, total: 3, file: done - 1 });
        finish = () => resolve(answer("convert")(request));
      });
    await renderBatch(["a.png", "b.png", "c.png"]);
    startRun();
    await settle();
    expect(processButton()).toHaveTextContent("Processing...");
    expect(processButton()).toBeDisabled();
    expect(screen.getByRole("status")).toHaveTextContent("Image 1 of 3");
    await act(async () => report(1));
    expect(screen.getByRole("status")).toHaveTextContent("Image 2 of 3");
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "1");
    await act(async () => report(2));
    expect(screen.getByRole("status")).toHaveTextContent("Image 3 of 3");
    await act(async () => finish());
    await settle();
    expect(host.savedNames()).toEqual(["a-convert.webp", "b-convert.webp", "c-convert.webp"]);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });

  it("waits for each save to finish before starting the next", async () => {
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
    expect(events).toEqual(["convert a.png,b.png", "save started"]);
    await act(async () => finishSave());
    await settle();
    expect(events).toEqual(["convert a.png,b.png", "save started", "save a-convert.webp", "save started"]);
  });

  it("stops at the failing image: earlier files are saved, later ones are not", async () => {
    failing.set("c.png", "improper image header");
    failing.set("e.png", "not an image");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await renderBatch(["a.png", "b.png", "c.png", "d.png", "e.png"]);
    startRun();
    await advance(5000);
    expect(host.savedNames()).toEqual(["a-convert.webp", "b-convert.webp"]);
    // d's output was made but is let go unsaved.
    expect(host.released).toContain("out-d-convert.webp");
    expect(alerts).toEqual(["Failed to process images.\n\nc.png: improper image header."]);
    expect(logged).toHaveBeenCalledWith("Batch operation failed:", new Error("c.png: improper image header"));
    expect(processButton()).toHaveTextContent("Process 5 Images");
    expect(processButton()).toBeEnabled();
  });

  it("ends the run with the call's own failure when the worker fails as a whole", async () => {
    const failure = new Error("The processing worker stopped unexpectedly");
    host.handlers["plugin:imaging|convert"] = () => {
      throw failure;
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    await renderBatch(["a.png", "b.png"]);
    startRun();
    await advance(1000);
    expect(host.savedNames()).toEqual([]);
    expect(alerts).toHaveLength(1);
    expect(alerts[0]).toMatch(/^Failed to process images\./);
    expect(processButton()).toBeEnabled();
  });

  it("cuts a long or large list into calls", () => {
    const many = Array.from({ length: GROUP_FILES + 5 }, (_, i) => image(`${i}.png`));
    expect(batchGroups(many).map((g) => g.length)).toEqual([GROUP_FILES, 5]);
    const third = GROUP_BYTES / 3;
    const big = ["a", "b", "c", "d"].map((n) => sized(`${n}.png`, third));
    const huge = sized("huge.png", GROUP_BYTES + 1);
    expect(batchGroups([...big, huge, big[0]]).map((g) => g.map((f) => f.name))).toEqual([
      ["a.png", "b.png", "c.png"],
      ["d.png"],
      ["huge.png"],
      ["a.png"],
    ]);
  });

  it("sends the next group while the last one's files are saved, and none after a failure", async () => {
    const many = Array.from({ length: GROUP_FILES * 2 + 1 }, (_, i) => `${i}.png`);
    let finishSave: () => void = () => {};
    const save = host.handlers["plugin:processing|save"];
    host.handlers["plugin:processing|save"] = (request) =>
      new Promise((resolve) => {
        finishSave = () => resolve(save(request));
      });
    failing.set(`${GROUP_FILES + 3}.png`, "broken");
    await renderBatch(many);
    startRun();
    await settle();
    // The first save of the first group is still going, and the second group is sent.
    expect(host.processing().map((call) => call.fileNames.length)).toEqual([GROUP_FILES, GROUP_FILES]);
    expect(host.savedNames()).toEqual([]);
    host.handlers["plugin:processing|save"] = save;
    vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () => finishSave());
    await advance(1000);
    expect(host.savedNames()).toHaveLength(GROUP_FILES + 3);
    // The third group is never sent.
    expect(host.processing()).toHaveLength(2);
    expect(alerts).toEqual([`Failed to process images.\n\n${GROUP_FILES + 3}.png: broken.`]);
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
      args: {
        format: "jpeg",
        width: 0,
        height: 1080,
        naming: "batch",
        stripMetadata: true,
        onProgress: expect.anything(),
      },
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
    expect(host.processing().map((call) => call.fileNames)).toEqual([["a.png", "b.png"]]);
  });

  it("announces the run's saves once, counting them", async () => {
    let finishSave: () => void = () => {};
    const save = host.handlers["plugin:processing|save"];
    host.handlers["plugin:processing|save"] = (request) =>
      String(request.args.id).includes("c-convert")
        ? new Promise((resolve) => {
            finishSave = () => resolve(save(request));
          })
        : save(request);
    render(<SavedNoticeHost />);
    await renderBatch(["a.png", "b.png", "c.png"]);
    startRun();
    await advance(400);
    const notice = () => document.querySelector(".saved-notice");
    expect(host.savedNames()).toEqual(["a-convert.webp", "b-convert.webp"]);
    expect(notice()).toBeNull();
    await act(async () => finishSave());
    await settle();
    expect(host.savedNames()).toEqual(["a-convert.webp", "b-convert.webp", "c-convert.webp"]);
    expect(notice()).toHaveTextContent("3 files saved to Downloads.");
  });
});
