// The output formats the image and PDF tools offer, as the format picker shows them. The
// value is also the output file extension; the worker maps it to an encoder and a media type.

export interface OutputFormat {
  value: string;
  label: string;
  category: string;
  // Why this format cannot be written; the picker shows it and offers the entry disabled.
  unwritable?: string;
}

export const RAW_NOT_WRITABLE = "Camera RAW formats can be read but not written";

function group(
  category: string,
  entries: readonly (readonly [string, string])[],
  unwritable?: string,
): OutputFormat[] {
  return entries.map(([value, label]) => ({ value, label, category, ...(unwritable ? { unwritable } : {}) }));
}

export function isWritable(formats: readonly OutputFormat[], value: string): boolean {
  return !formats.find((format) => format.value === value)?.unwritable;
}

// Format & Resize: every format the engine knows. The camera-raw formats can be read but
// not written: they are listed, disabled, so that the user learns why.
export const editorFormats: OutputFormat[] = [
  ...group("Common", [
    ["jpeg", "JPEG"],
    ["jpg", "JPG"],
    ["png", "PNG"],
    ["gif", "GIF"],
    ["bmp", "BMP"],
    ["webp", "WebP"],
    ["avif", "AVIF"],
    ["heic", "HEIC"],
    ["tiff", "TIFF"],
    ["tif", "TIF"],
    ["ico", "ICO"],
    ["psd", "PSD"],
    ["svg", "SVG"],
  ]),
  ...group("RAW", [
    ["dng", "DNG (Digital Negative)"],
    ["raw", "RAW (Generic)"],
    ["cr2", "CR2 (Canon)"],
    ["cr3", "CR3 (Canon)"],
    ["nef", "NEF (Nikon)"],
    ["arw", "ARW (Sony)"],
    ["raf", "RAF (Fujifilm)"],
    ["rw2", "RW2 (Panasonic)"],
    ["orf", "ORF (Olympus)"],
    ["erf", "ERF (Epson)"],
    ["mrw", "MRW (Minolta)"],
    ["pef", "PEF (Pentax)"],
    ["mos", "MOS (Mamiya)"],
    ["x3f", "X3F (Sigma)"],
  ], RAW_NOT_WRITABLE),
];

// Batch operations.
export const batchFormats: OutputFormat[] = group("Common", [
  ["jpeg", "JPEG"],
  ["png", "PNG"],
  ["webp", "WebP"],
  ["avif", "AVIF"],
  ["tiff", "TIFF"],
  ["gif", "GIF"],
  ["bmp", "BMP"],
]);

// PDF to images.
export const pdfImageFormats: OutputFormat[] = [
  ...group("Common Formats", [
    ["png", "PNG"],
    ["jpeg", "JPEG"],
    ["webp", "WebP"],
  ]),
  ...group("Additional Formats", [
    ["bmp", "BMP"],
    ["tiff", "TIFF"],
    ["gif", "GIF"],
  ]),
];

// The format an input starts with in the editor, from its media type. Anything unknown
// (image/heif and an empty type included), and a format that cannot be written (a camera
// raw file), starts as JPEG.
const FORMAT_BY_MEDIA_TYPE: Readonly<Record<string, string>> = {
  "image/jpeg": "jpeg",
  "image/jpg": "jpeg",
  "image/png": "png",
  "image/gif": "gif",
  "image/bmp": "bmp",
  "image/webp": "webp",
  "image/avif": "avif",
  "image/heic": "heic",
  "image/tiff": "tiff",
  "image/x-tiff": "tiff",
  "image/x-icon": "ico",
  "image/vnd.adobe.photoshop": "psd",
  "image/svg+xml": "svg",
  "image/x-raw": "raw",
  "image/x-canon-cr2": "cr2",
  "image/x-canon-crw": "cr2",
  "image/x-canon-cr3": "cr3",
  "image/x-nikon-nef": "nef",
  "image/x-sony-arw": "arw",
  "image/x-fujifilm-raf": "raf",
  "image/x-panasonic-rw2": "rw2",
  "image/x-olympus-orf": "orf",
  "image/x-epson-erf": "erf",
  "image/x-minolta-mrw": "mrw",
  "image/x-pentax-pef": "pef",
  "image/x-mamiya-mos": "mos",
  "image/x-sigma-x3f": "x3f",
  "image/x-adobe-dng": "dng",
};

export function formatFromMediaType(mediaType: string): string {
  const format = Object.hasOwn(FORMAT_BY_MEDIA_TYPE, mediaType) ? FORMAT_BY_MEDIA_TYPE[mediaType] : "jpeg";
  return isWritable(editorFormats, format) ? format : "jpeg";
}

// The label shown on a format button: the entry's label, or "Select Format" when the value
// is not in the list.
export function formatLabel(formats: readonly OutputFormat[], value: string): string {
  return formats.find((format) => format.value === value)?.label ?? "Select Format";
}
