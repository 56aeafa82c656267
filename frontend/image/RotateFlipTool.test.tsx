import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { deferred } from "../testing/deferred";
import { imageHostForEachTest, testImage } from "../testing/imageHost";
import { heldOutputIds } from "../shell/processing/runProcessing";
import { previewTransform, RotateFlipTool } from "./RotateFlipTool";

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../shell/ipc", async (original) => ({ ...(await original<object>()), invoke: host.invoke }));

const fake = imageHostForEachTest(host);

const button = (name: string) => screen.getByRole("button", { name });
const apply = () => screen.getByRole("button", { name: /Apply & Download|Processing\.\.\./ });

async function openTool(file = testImage("photo.png", "image/png", { width: 400, height: 300 })) {
  render(<RotateFlipTool file={file} />);
  await screen.findByAltText("Preview");
  return file;
}

describe("previewTransform", () => {
  test("mirrors first, then turns clockwise (CSS applies the rightmost function first)", () => {
    expect(previewTransform(0, false, false)).toBe("rotate(0deg) scale(1, 1)");
    expect(previewTransform(90, true, false)).toBe("rotate(90deg) scale(-1, 1)");
    expect(previewTransform(270, true, true)).toBe("rotate(270deg) scale(-1, -1)");
  });
});

describe("RotateFlipTool", () => {
  test("Apply & Download is enabled only while something is applied, and Reset clears it", async () => {
    await openTool();
    expect(apply()).toBeDisabled();
    fireEvent.click(button("Vertical"));
    expect(apply()).toBeEnabled();
    expect(button("Vertical")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(button("Vertical"));
    expect(apply()).toBeDisabled();

    fireEvent.click(button("90°"));
    fireEvent.click(button("Horizontal"));
    expect(button("90°")).toHaveAttribute("aria-pressed", "true");
    expect(button("0°")).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(button("Reset"));
    expect(apply()).toBeDisabled();
    expect(button("0°")).toHaveAttribute("aria-pressed", "true");
    expect(button("Horizontal")).toHaveAttribute("aria-pressed", "false");
  });

  test("the preview is turned and mirrored like the output and fits the turned bounds", async () => {
    await openTool();
    const image = screen.getByAltText("Preview");
    expect(image.style.width).toBe("384px");
    expect(image.style.height).toBe("288px");
    fireEvent.click(button("270°"));
    fireEvent.click(button("Horizontal"));
    expect(image.style.transform).toContain("rotate(270deg) scale(-1, 1)");
    // Turned a quarter, the 4:3 image is shown 320 × 240 so that it stands 240 × 320.
    expect(image.style.width).toBe("320px");
    expect(image.style.height).toBe("240px");
  });

  test("applying sends the original file to the host and saves its output under the host's name", async () => {
    const file = await openTool(testImage("Photo.PNG", "image/png", { width: 400, height: 300 }));
    fireEvent.click(button("90°"));
    fireEvent.click(apply());
    await waitFor(() => expect(fake.saved).toHaveLength(1));

    // The host saves the output under its own name in the same call: no save, no release.
    const [call] = fake.callsOf("plugin:raster|rotate");
    expect(call.args).toEqual({ rotation: 90, flipHorizontal: false, flipVertical: false, save: true });
    expect(call.fileNames).toEqual([file.name]);
    expect(fake.saved).toEqual([{ id: "out-1", name: "Photo-90°.png" }]);
    expect(fake.callsOf("plugin:processing|save")).toHaveLength(0);
    expect(fake.released).toEqual([]);
    expect(apply()).toBeEnabled();
  });

  test("the button reads Processing... and is disabled while the host works", async () => {
    await openTool();
    const answer = deferred<unknown>();
    fake.handlers["plugin:raster|rotate"] = () => answer.promise;
    fireEvent.click(button("180°"));
    fireEvent.click(apply());
    await waitFor(() => expect(apply()).toHaveTextContent("Processing..."));
    expect(apply()).toBeDisabled();
    fireEvent.click(apply());
    await act(async () => answer.resolve({ result: {}, outputs: [{ id: "o", name: "photo-180°.png", mediaType: "image/png", size: 1 }] }));
    await waitFor(() => expect(apply()).toHaveTextContent("Apply & Download"));
    expect(fake.callsOf("plugin:raster|rotate")).toHaveLength(1);
  });

  test("a failure is logged as Transform error:, shown, and nothing is saved", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await openTool();
    fake.handlers["plugin:raster|rotate"] = () => {
      throw new Error("Failed to load image: improper image header");
    };
    fireEvent.click(button("Horizontal"));
    fireEvent.click(apply());
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load image: improper image header");
    expect(log).toHaveBeenCalledWith("Transform error:", expect.any(Error));
    expect(fake.saved).toHaveLength(0);
    expect(apply()).toBeEnabled();
    expect(button("Horizontal")).toHaveAttribute("aria-pressed", "true");
  });

  test("a save the host refuses is shown with its reason, brought into view, and the output freed", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    await openTool();
    fake.onSave = () => {
      throw new Error("The Downloads folder cannot be written");
    };
    fireEvent.click(button("90°"));
    fireEvent.click(apply());
    const shown = await screen.findByRole("alert");
    expect(shown).toHaveTextContent("The Downloads folder cannot be written.");
    expect(scrolled.mock.contexts).toContain(shown);
    expect(log).toHaveBeenCalledWith("Transform error:", expect.any(Error));
    expect(heldOutputIds()).toEqual([]);
    expect(apply()).toBeEnabled();
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
  });

  test("a worker that sends no output is a failure, not a silent end", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await openTool();
    fake.handlers["plugin:raster|rotate"] = () => ({ result: {}, outputs: [] });
    fireEvent.click(button("90°"));
    fireEvent.click(apply());
    expect(await screen.findByRole("alert")).toHaveTextContent("The worker produced no file.");
  });
});
