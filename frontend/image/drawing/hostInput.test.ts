import { hostInputFor, isSvg } from "./hostInput";
import { stubImageDecoding, testImage } from "./testHost";

const drawn: { width: number; height: number }[] = [];
beforeEach(() => {
  stubImageDecoding();
  drawn.length = 0;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const { width, height } = this;
    return { drawImage: () => drawn.push({ width, height }) } as unknown as CanvasRenderingContext2D;
  } as unknown as typeof HTMLCanvasElement.prototype.getContext);
  vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done, type) =>
    done(new Blob([new Uint8Array([0x89, 0x50])], { type: type ?? "image/png" })),
  );
});
afterEach(() => vi.restoreAllMocks());

describe("hostInputFor", () => {
  test("recognises SVG by media type or by name", () => {
    expect(isSvg(new File([], "a.bin", { type: "image/svg+xml" }))).toBe(true);
    expect(isSvg(new File([], "Logo.SVG", { type: "" }))).toBe(true);
    expect(isSvg(new File([], "photo.png", { type: "image/png" }))).toBe(false);
  });

  test("an SVG goes to the worker as PNG pixels at its natural size, under its own name", async () => {
    const svg = testImage("logo.svg", "image/svg+xml", { width: 300, height: 200 });
    const sent = await hostInputFor(svg);
    expect(sent).not.toBe(svg);
    expect(sent.name).toBe("logo.svg");
    expect(sent.type).toBe("image/png");
    expect(drawn).toEqual([{ width: 300, height: 200 }]);
  });

  test("other images, and an SVG the web view cannot draw, go as they are", async () => {
    const png = testImage("photo.png", "image/png", { width: 10, height: 10 });
    expect(await hostInputFor(png)).toBe(png);
    const broken = testImage("broken.svg", "image/svg+xml", { width: 1, height: 1 }, { decodesInPage: false });
    expect(await hostInputFor(broken)).toBe(broken);
  });
});
