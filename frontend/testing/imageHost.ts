// The image side of the fake host: test images with the sizes the web view and the worker
// read, the web view's image decoding (which jsdom lacks), and the processing commands the
// drawing tools use, answered as the worker would.
import { vi } from "vitest";
import type { InvokeFile } from "../shell/ipc";
import { fakeHostForEachTest, type CommandHandlers, type FakeHost, type IpcMocks } from "./fakeHost";

export interface Size {
  width: number;
  height: number;
}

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

// Sizes, previews, and one kept output per drawing command, named as the host names them.
export function imageCommands(): CommandHandlers {
  let nextId = 1;
  const outputName = (files: InvokeFile[], suffix: string) => {
    const name = files[0]?.name ?? "image.png";
    const dot = name.lastIndexOf(".");
    return `${dot > 0 ? name.slice(0, dot) : name}${suffix}.${dot > 0 ? name.slice(dot + 1).toLowerCase() : "png"}`;
  };
  const kept = (name: string, mediaType = "image/png") => ({
    result: {},
    outputs: [{ id: `out-${nextId++}`, name, mediaType, size: 1234 }],
  });
  const workerSizeOf = (files: InvokeFile[]) => {
    const size = hostSizes.get(files[0]?.name ?? "");
    if (!size) throw new Error("Failed to load image: no decode delegate");
    return size;
  };
  const renditionOf = new Map<string, number>();

  return {
    "plugin:imaging|probe": ({ files }) => ({ result: workerSizeOf(files), outputs: [] }),
    "plugin:imaging|preview": ({ args, files }) => {
      const size = workerSizeOf(files);
      const reply = kept(outputName(files, "-preview"), "image/png");
      const scale = Math.min(1, Number(args.maxWidth) / size.width, Number(args.maxHeight) / size.height);
      renditions.push({ width: Math.round(size.width * scale), height: Math.round(size.height * scale) });
      renditionOf.set(reply.outputs[0].id, renditions.length - 1);
      return { ...reply, result: size };
    },
    "plugin:processing|read": ({ args }) => {
      const index = renditionOf.get(String(args.id));
      if (index === undefined) throw new Error("No such output");
      return new Uint8Array([RENDITION, index]).buffer;
    },
    "plugin:raster|rotate": ({ args, files }) => {
      const parts = [
        Number(args.rotation) > 0 ? `${args.rotation}°` : "",
        args.flipHorizontal ? "flipH" : "",
        args.flipVertical ? "flipV" : "",
      ].filter(Boolean);
      return kept(outputName(files, parts.length ? `-${parts.join("-")}` : ""));
    },
    "plugin:raster|crop": ({ files }) => kept(outputName(files, "-cropped")),
    "plugin:raster|filter": ({ files }) => kept(outputName(files, "-filtered")),
    "plugin:raster|watermark": ({ files }) => kept(outputName(files, "-watermarked")),
    "plugin:raster|collage": ({ args }) => kept(`collage-${args.layout}.jpg`, "image/jpeg"),
  };
}

// The set-up of a drawing tool's tests: image decoding stubbed and the host faked afresh
// before each test, with the drawing commands answered.
export function imageHostForEachTest(ipc: IpcMocks): FakeHost {
  return fakeHostForEachTest(ipc, (host) => {
    stubImageDecoding();
    Object.assign(host.handlers, imageCommands());
  });
}
