import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { CropTool } from "./CropTool";
import { deferred } from "../testing/deferred";
import { imageHostForEachTest, testImage } from "../testing/imageHost";

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../shell/ipc", async (original) => ({ ...(await original<object>()), invoke: host.invoke }));

const fake = imageHostForEachTest(host);

const sizeLabel = () => screen.getByText(/^Crop size:/).textContent;
const frame = () => screen.getByTestId("crop-frame");
const handle = (name: string) => frame().querySelector(`[data-handle="${name}"]`)!;

// Opens the tool on a 1000 × 500 image whose crop area is laid out `areaWidth` wide at (20, 30).
async function openTool(areaWidth = 500, size = { width: 1000, height: 500 }) {
  const file = testImage("beach.jpg", "image/jpeg", size);
  render(<CropTool file={file} />);
  await screen.findByTestId("crop-area");
  layOut(areaWidth, size);
  return file;
}

function layOut(width: number, size: { width: number; height: number }) {
  const height = (width * size.height) / size.width;
  screen.getByTestId("crop-area").getBoundingClientRect = () =>
    ({ left: 20, top: 30, width, height, right: 20 + width, bottom: 30 + height, x: 20, y: 30 }) as DOMRect;
}

// Pointer position of an image point, with the area `width` wide.
const at = (x: number, y: number, width = 500, W = 1000) => ({ clientX: 20 + (x * width) / W, clientY: 30 + (y * width) / W });

describe("CropTool", () => {
  test("shows Loading image... until the image's size is known", async () => {
    const size = deferred<unknown>();
    fake.handlers["plugin:imaging|probe"] = () => size.promise;
    render(<CropTool file={testImage("beach.jpg", "image/jpeg", { width: 1000, height: 500 })} />);
    expect(screen.getByText("Loading image...")).toBeInTheDocument();
    await act(async () => size.resolve({ result: { width: 1000, height: 500 }, outputs: [] }));
    expect(await screen.findByAltText("Crop")).toBeInTheDocument();
  });

  test("opens with the centred 80 % and draws the overlay in proportion", async () => {
    await openTool();
    expect(sizeLabel()).toBe("Crop size: 800 × 400 px");
    expect(frame().style).toMatchObject({ left: "10%", top: "10%", width: "80%", height: "80%" });
    const shade = (name: string) => document.querySelector<HTMLElement>(`[data-shade="${name}"]`)!.style;
    expect(shade("top")).toMatchObject({ top: "0px", height: "10%", width: "100%" });
    expect(shade("bottom")).toMatchObject({ top: "90%", height: "10%" });
    expect(shade("left")).toMatchObject({ top: "10%", width: "10%", height: "80%" });
    expect(shade("right")).toMatchObject({ left: "90%", width: "10%", height: "80%" });
    expect(screen.getByTestId("crop-area").style.aspectRatio).toBe("1000 / 500");
  });

  test("a corner drag follows the pointer over the whole window and stops at the image's edges", async () => {
    await openTool();
    fireEvent.pointerDown(handle("se"), { button: 0, pointerType: "mouse", ...at(900, 450) });
    fireEvent.pointerMove(window, at(700, 300));
    expect(sizeLabel()).toBe("Crop size: 600 × 250 px");
    fireEvent.pointerMove(window, { clientX: 5000, clientY: 5000 });
    expect(sizeLabel()).toBe("Crop size: 900 × 450 px");
    expect(document.body.style.cursor).toBe("nwse-resize");
    fireEvent.pointerUp(window);
    expect(document.body.style.cursor).toBe("");
    fireEvent.pointerMove(window, at(300, 300));
    expect(sizeLabel()).toBe("Crop size: 900 × 450 px");
  });

  test("the pointer mapping follows a resize of the crop area", async () => {
    await openTool(500);
    layOut(250, { width: 1000, height: 500 });
    fireEvent.pointerDown(handle("nw"), { button: 0, pointerType: "mouse" });
    fireEvent.pointerMove(window, at(300, 150, 250));
    fireEvent.pointerUp(window);
    expect(frame().style).toMatchObject({ left: "30%", top: "30%", width: "60%", height: "60%" });
  });

  test("a press on the frame moves the rectangle's centre to the pointer, pinned at the edges", async () => {
    await openTool();
    fireEvent.pointerDown(frame(), { button: 0, pointerType: "mouse", ...at(500, 250) });
    fireEvent.pointerMove(window, at(0, 0));
    expect(frame().style).toMatchObject({ left: "0%", top: "0%", width: "80%", height: "80%" });
    fireEvent.pointerUp(window);
    expect(sizeLabel()).toBe("Crop size: 800 × 400 px");
  });

  test("arrow keys move the rectangle by one image pixel, ten with shift, inside the image", async () => {
    await openTool();
    fireEvent.keyDown(frame(), { key: "ArrowLeft" });
    expect(frame().style.left).toBe("9.9%");
    fireEvent.keyDown(frame(), { key: "ArrowDown", shiftKey: true });
    expect(frame().style.top).toBe("12%");
    for (let i = 0; i < 20; i++) fireEvent.keyDown(frame(), { key: "ArrowRight", shiftKey: true });
    expect(frame().style.left).toBe("20%");
  });

  // From the centred 80 % of 1000 × 500 (100, 50, 800 × 400); the minimum side is 50.
  test.each([
    ["se", "ArrowRight", false, { x: 100, y: 50, width: 801, height: 400 }],
    ["se", "ArrowUp", true, { x: 100, y: 50, width: 800, height: 390 }],
    ["nw", "ArrowLeft", true, { x: 90, y: 50, width: 810, height: 400 }],
    ["ne", "ArrowDown", false, { x: 100, y: 51, width: 800, height: 399 }],
    ["sw", "ArrowLeft", true, { x: 90, y: 50, width: 810, height: 400 }],
  ])("arrow keys on the %s corner resize from that corner (%s, shift %s)", async (corner, key, shiftKey, expected) => {
    await openTool();
    fireEvent.keyDown(handle(corner), { key, shiftKey });
    const pct = (part: number, whole: number) => `${(part / whole) * 100}%`;
    expect(frame().style).toMatchObject({
      left: pct(expected.x, 1000),
      top: pct(expected.y, 500),
      width: pct(expected.width, 1000),
      height: pct(expected.height, 500),
    });
  });

  test("a corner stops at the image's edges and at the minimum size under the arrow keys", async () => {
    await openTool();
    for (let i = 0; i < 30; i++) fireEvent.keyDown(handle("se"), { key: "ArrowRight", shiftKey: true });
    expect(sizeLabel()).toBe("Crop size: 900 × 400 px");
    for (let i = 0; i < 100; i++) fireEvent.keyDown(handle("se"), { key: "ArrowUp", shiftKey: true });
    expect(sizeLabel()).toBe("Crop size: 900 × 50 px");
  });

  test("Apply crops the rectangle as it was when pressed; Reset restores the centred 80 %", async () => {
    const file = await openTool();
    const answer = deferred<unknown>();
    fake.handlers["plugin:raster|crop"] = () => answer.promise;
    fireEvent.pointerDown(handle("se"), { button: 0, pointerType: "mouse" });
    fireEvent.pointerMove(window, at(899.6, 350));
    fireEvent.pointerUp(window);
    expect(sizeLabel()).toBe("Crop size: 800 × 300 px");

    fireEvent.click(screen.getByRole("button", { name: "Apply Crop & Download" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Processing..." })).toBeDisabled());
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(sizeLabel()).toBe("Crop size: 800 × 400 px");
    await act(async () => answer.resolve({ result: {}, outputs: [{ id: "c1", name: "beach-cropped.jpg", mediaType: "image/jpeg", size: 9 }] }));

    const [call] = fake.callsOf("plugin:raster|crop");
    expect(call.fileNames[0]).toBe(file.name);
    expect(call.args.x).toBe(100);
    expect(call.args.y).toBe(50);
    expect(call.args.width).toBeCloseTo(799.6, 9);
    expect(call.args.height).toBe(300);
    // Saved by the host in the same call.
    expect(call.args.save).toBe(true);
    await waitFor(() => expect(fake.saved).toEqual([{ id: "c1", name: "beach-cropped.jpg" }]));
    expect(screen.getByRole("button", { name: "Apply Crop & Download" })).toBeEnabled();
  });

  test("uses the worker's size of an image the page cannot decode (HEIC)", async () => {
    render(<CropTool file={testImage("IMG_1.heic", "image/heic", { width: 4032, height: 3024 }, { decodesInPage: false })} />);
    await screen.findByAltText("Crop");
    expect(sizeLabel()).toBe("Crop size: 3226 × 2419 px");
    expect(fake.callsOf("plugin:imaging|preview")).toHaveLength(1);
  });

  test("a failure is logged as Crop error: and nothing is saved", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await openTool();
    fake.handlers["plugin:raster|crop"] = () => Promise.reject("The crop rectangle must be at least 1 pixel wide and high");
    fireEvent.click(screen.getByRole("button", { name: "Apply Crop & Download" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("at least 1 pixel");
    expect(log).toHaveBeenCalledWith("Crop error:", "The crop rectangle must be at least 1 pixel wide and high");
    expect(fake.saved).toHaveLength(0);
  });

  test("an image neither the worker nor the page can read says so", async () => {
    render(<CropTool file={new File(["not an image"], "broken.png", { type: "image/png" })} />);
    expect(await screen.findByRole("alert")).toHaveTextContent(/^This image could not be read\.$/);
  });
});
