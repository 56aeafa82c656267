import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { imageHostForEachTest, testImage } from "../testing/imageHost";
import { WatermarkTool } from "./WatermarkTool";

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../shell/ipc", async (original) => ({ ...(await original<object>()), invoke: host.invoke }));

const fake = imageHostForEachTest(host);

const px = (length: string) => Number.parseFloat(length);
const apply = () => screen.getByRole("button", { name: /Apply & Download|Processing/ });

async function openTool() {
  render(<WatermarkTool file={testImage("beach.png", "image/png", { width: 1000, height: 800 })} />);
  await screen.findByAltText("Preview");
}

describe("WatermarkTool", () => {
  test("opens with the defaults and previews the text where, how large and in the colour it is drawn", async () => {
    await openTool();
    expect(screen.getByLabelText("Watermark Text")).toHaveValue("Watermark");
    expect(screen.getByPlaceholderText("Enter watermark text")).toBeInTheDocument();
    expect(screen.getByText("48px")).toBeInTheDocument();
    expect(screen.getByText("50%")).toBeInTheDocument();
    expect(screen.getByRole("radio", { name: "Bottom Right" })).toHaveAttribute("aria-checked", "true");
    // 1000 × 800 shown at 384 × 307.2: 48 image pixels are 18.432 in the preview.
    const overlay = screen.getByTestId("watermark-overlay");
    expect(overlay).toHaveTextContent("Watermark");
    await waitFor(() => expect(px(overlay.style.left)).toBeCloseTo(384 - 18.432));
    expect(px(overlay.style.top)).toBeCloseTo(307.2 - 18.432);
    expect(overlay.style.transform).toBe("translate(-100%, -100%)");
    expect(px(overlay.style.fontSize)).toBeCloseTo(18.432);
    expect(overlay.style.color).toBe("rgb(255, 255, 255)");
    expect(overlay.style.opacity).toBe("0.5");

    fireEvent.change(screen.getByLabelText("Font Size"), { target: { value: "125" } });
    fireEvent.change(screen.getByLabelText("Opacity"), { target: { value: "0.7" } });
    fireEvent.change(screen.getByLabelText("Color"), { target: { value: "#f80" } });
    fireEvent.click(screen.getByRole("radio", { name: "Top Left" }));
    expect(px(overlay.style.fontSize)).toBeCloseTo(48);
    expect(px(overlay.style.left)).toBeCloseTo(48);
    expect(px(overlay.style.top)).toBeCloseTo(48);
    expect(overlay.style.transform).toBe("translate(0%, 0%)");
    expect(overlay.style.color).toBe("rgb(255, 136, 0)");
    expect(screen.getByText("70%")).toBeInTheDocument();
  });

  test("a preview rendition smaller than the image is scaled by the image's own size", async () => {
    // The web view cannot decode it: the worker's 1600-pixel rendition is shown, at 384 × 192.
    render(<WatermarkTool file={testImage("scan.tiff", "image/tiff", { width: 4000, height: 2000 }, { decodesInPage: false })} />);
    await screen.findByAltText("Preview");
    const overlay = screen.getByTestId("watermark-overlay");
    await waitFor(() => expect(px(overlay.style.fontSize)).toBeCloseTo(48 * 0.096));
    fireEvent.click(screen.getByRole("radio", { name: "Center" }));
    expect(px(overlay.style.left)).toBeCloseTo(192);
    expect(px(overlay.style.top)).toBeCloseTo(96);
  });

  test("the colour swatch and the text field share one value", async () => {
    await openTool();
    const swatch = screen.getByTestId("Color chooser");
    // The swatch button (which Tab reaches) opens the platform's chooser.
    const opened = vi.fn();
    swatch.addEventListener("click", opened);
    fireEvent.click(screen.getByRole("button", { name: "Color swatch" }));
    expect(opened).toHaveBeenCalledTimes(1);
    const text = screen.getByLabelText("Color");
    fireEvent.change(text, { target: { value: "#f80" } });
    expect(swatch).toHaveValue("#ff8800");
    fireEvent.input(swatch, { target: { value: "#00ff00" } });
    expect(text).toHaveValue("#00ff00");
    // Any text is taken; the swatch shows what the drawing would use for it, black.
    fireEvent.change(text, { target: { value: "not a colour" } });
    expect(text).toHaveValue("not a colour");
    expect(swatch).toHaveValue("#000000");
  });

  test("emptying the text disables apply; spaces are accepted", async () => {
    await openTool();
    fireEvent.change(screen.getByLabelText("Watermark Text"), { target: { value: "" } });
    expect(apply()).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Watermark Text"), { target: { value: "   " } });
    expect(apply()).toBeEnabled();
  });

  test("applying sends the settings with the original file and saves the host's output", async () => {
    await openTool();
    fireEvent.change(screen.getByLabelText("Watermark Text"), { target: { value: "© Tarnwick" } });
    fireEvent.click(screen.getByRole("radio", { name: "Top Left" }));
    expect(screen.getByRole("radio", { name: "Top Left" })).toHaveAttribute("aria-checked", "true");
    fireEvent.click(apply());
    await waitFor(() => expect(fake.saved).toHaveLength(1));
    const [call] = fake.callsOf("plugin:raster|watermark");
    expect(call.args).toEqual({ text: "© Tarnwick", fontSize: 48, opacity: 0.5, color: "#ffffff", position: "top-left", save: true });
    expect(call.fileNames[0]).toBe("beach.png");
    expect(fake.saved).toEqual([{ id: "out-1", name: "beach-watermarked.png" }]);
  });

  test("a failure is logged as Watermark error:", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await openTool();
    fake.handlers["plugin:raster|watermark"] = () => {
      throw new Error("Failed to load image: truncated file");
    };
    fireEvent.click(apply());
    expect(await screen.findByRole("alert")).toHaveTextContent("truncated file");
    expect(log).toHaveBeenCalledWith("Watermark error:", expect.any(Error));
    expect(fake.saved).toHaveLength(0);
  });
});
