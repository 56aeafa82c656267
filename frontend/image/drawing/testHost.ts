// Test support for the drawing tools: a scripted host behind invoke() (the page's only
// boundary to the host) and the web view's image decoding, which jsdom lacks. Use with
//   const host = vi.hoisted(() => ({ invoke: vi.fn() }));
//   vi.mock("../shell/ipc", async (original) => ({ ...(await original()), invoke: host.invoke }));
//   const fake = scriptHostForEachTest(host.invoke);
import { afterEach, beforeEach, vi, type Mock } from "vitest";
import type { InvokeFile } from "../../shell/ipc";

export { deferred } from "../../test/deferred";

export interface Size {
  width: number;
  height: number;
}

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
  files: InvokeFile[];
}

type Handler = (args: Record<string, unknown>, files: InvokeFile[]) => unknown;

// Sizes of the test images: what the page can decode, what the worker reads.
const pageSizes = new WeakMap<Blob, Size>();
const hostSizes = new Map<string, Size>();
// Host renditions are read back as bytes [RENDITION, index]; the page decodes them.
const RENDITION = 0x52;
const renditions: Size[] = [];

async function sizeOf(blob: Blob | undefined): Promise<Size | undefined> {
  if (!blob) return undefined;
  const known = pageSizes.get(blob);
  if (known) return known;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  return bytes.length === 2 && bytes[0] === RENDITION ? renditions[bytes[1]] : undefined;
}

// An image file; `decodesInPage: false` makes one the web view cannot show (HEIC, TIFF).
export function testImage(name: string, type: string, size: Size, { decodesInPage = true } = {}): File {
  const file = new File([new Uint8Array([1, 2, 3, 4])], name, { type });
  if (decodesInPage) pageSizes.set(file, size);
  hostSizes.set(name, size);
  return file;
}

export interface ObjectUrls {
  created: string[];
  revoked: Set<string>;
  blobOf(url: string): Blob | undefined;
}

// URL.createObjectURL and HTMLImageElement.decode as the web view has them.
export function stubImageDecoding(): ObjectUrls {
  const blobs = new Map<string, Blob>();
  const urls: ObjectUrls = { created: [], revoked: new Set(), blobOf: (url) => blobs.get(url) };
  let next = 1;
  URL.createObjectURL = vi.fn((blob: Blob) => {
    const url = `blob:tarnwick/${next++}`;
    blobs.set(url, blob);
    urls.created.push(url);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void urls.revoked.add(url));
  HTMLImageElement.prototype.decode = async function decode(this: HTMLImageElement) {
    const size = await sizeOf(blobs.get(this.getAttribute("src") ?? this.src));
    if (!size) throw new DOMException("The source image cannot be decoded.", "EncodingError");
    Object.defineProperty(this, "naturalWidth", { value: size.width, configurable: true });
    Object.defineProperty(this, "naturalHeight", { value: size.height, configurable: true });
  };
  return urls;
}

export interface FakeHost {
  calls: HostCall[];
  on(command: string, handler: Handler): void;
  callsOf(command: string): HostCall[];
}

// Answers the processing commands the drawing tools use, like the worker would: sizes,
// previews, and one kept output per drawing command, named by the host.
export function scriptHost(invoke: Mock): FakeHost {
  const calls: HostCall[] = [];
  let nextId = 1;
  const handlers = new Map<string, Handler>();
  const outputName = (files: InvokeFile[], suffix: string) => {
    const name = files[0]?.name ?? "image.png";
    const dot = name.lastIndexOf(".");
    return `${dot > 0 ? name.slice(0, dot) : name}${suffix}.${dot > 0 ? name.slice(dot + 1).toLowerCase() : "png"}`;
  };
  const kept = (name: string, mediaType = "image/png") => ({
    result: {},
    outputs: [{ id: `out-${nextId++}`, name, mediaType, size: 1234 }],
  });

  handlers.set("plugin:imaging|probe", (_args, files) => {
    const size = hostSizes.get(files[0]?.name ?? "");
    if (!size) throw new Error("Failed to load image: no decode delegate");
    return { result: size, outputs: [] };
  });
  const renditionOf = new Map<string, number>();
  handlers.set("plugin:imaging|preview", (args, files) => {
    const size = hostSizes.get(files[0]?.name ?? "");
    if (!size) throw new Error("Failed to load image: no decode delegate");
    const reply = kept(outputName(files, "-preview"), "image/png");
    const scale = Math.min(1, Number(args.maxWidth) / size.width, Number(args.maxHeight) / size.height);
    renditions.push({ width: Math.round(size.width * scale), height: Math.round(size.height * scale) });
    renditionOf.set(reply.outputs[0].id, renditions.length - 1);
    return { ...reply, result: size };
  });
  handlers.set("plugin:processing|read", (args) => {
    const index = renditionOf.get(String(args.id));
    if (index === undefined) throw new Error("No such output");
    return new Uint8Array([RENDITION, index]).buffer;
  });
  handlers.set("plugin:processing|release", () => null);
  handlers.set("plugin:processing|save", (args) => ({ name: args.name }));
  handlers.set("plugin:raster|rotate", (args, files) => {
    const parts = [
      Number(args.rotation) > 0 ? `${args.rotation}°` : "",
      args.flipHorizontal ? "flipH" : "",
      args.flipVertical ? "flipV" : "",
    ].filter(Boolean);
    return kept(outputName(files, parts.length ? `-${parts.join("-")}` : ""));
  });
  handlers.set("plugin:raster|crop", (_args, files) => kept(outputName(files, "-cropped")));
  handlers.set("plugin:raster|filter", (_args, files) => kept(outputName(files, "-filtered")));
  handlers.set("plugin:raster|watermark", (_args, files) => kept(outputName(files, "-watermarked")));
  handlers.set("plugin:raster|collage", (args) => kept(`collage-${args.layout}.jpg`, "image/jpeg"));

  invoke.mockImplementation(async (command: string, args: Record<string, unknown> = {}, files: InvokeFile[] = []) => {
    calls.push({ command, args, files });
    const handler = handlers.get(command);
    if (!handler) throw new Error(`${command} not found`);
    return handler(args, files);
  });

  return {
    calls,
    on: (command, handler) => void handlers.set(command, handler),
    callsOf: (command) => calls.filter((call) => call.command === command),
  };
}

// The set-up of a tool's tests: image decoding stubbed and the host scripted afresh before
// each test, the spies restored after it. The host returned speaks for the running test.
export function scriptHostForEachTest(invoke: Mock): FakeHost {
  let current: FakeHost;
  beforeEach(() => {
    stubImageDecoding();
    current = scriptHost(invoke);
  });
  afterEach(() => vi.restoreAllMocks());
  return {
    get calls() {
      return current.calls;
    },
    on: (command, handler) => current.on(command, handler),
    callsOf: (command) => current.callsOf(command),
  };
}
