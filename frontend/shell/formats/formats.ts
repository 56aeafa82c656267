// The output formats the image and PDF tools offer, as the format picker shows them. The
// lists are generated from the core's format tables (tools/frontend_tables), so the page
// offers exactly what the worker writes. The value is also the output file extension.
import tables from "../generated/formats.json";

export interface OutputFormat {
  value: string;
  label: string;
  category: string;
  // False for a format that can be read but not written: the picker offers it disabled,
  // with `notWritableReason`.
  writable: boolean;
  notWritableReason?: string;
}

// Format & Resize: every format the engine knows, the camera-raw ones listed but disabled
// so that the user learns why.
export const editorFormats: readonly OutputFormat[] = tables.editorFormats;
export const batchFormats: readonly OutputFormat[] = tables.batchFormats;
export const pdfImageFormats: readonly OutputFormat[] = tables.pdfImageFormats;

const formatByMediaType: Readonly<Record<string, string>> = tables.formatByMediaType;

export function isWritable(formats: readonly OutputFormat[], value: string): boolean {
  return formats.find((format) => format.value === value)?.writable ?? true;
}

// The format an input starts with in the editor, from its media type. Anything unknown
// (image/heif and an empty type included), and a format that cannot be written (a camera
// raw file), starts as the fallback, JPEG.
export function formatFromMediaType(mediaType: string): string {
  const format = Object.hasOwn(formatByMediaType, mediaType) ? formatByMediaType[mediaType] : tables.fallbackFormat;
  return isWritable(editorFormats, format) ? format : tables.fallbackFormat;
}

// The label shown on a format button: the entry's label, or "Select Format" when the value
// is not in the list.
export function formatLabel(formats: readonly OutputFormat[], value: string): string {
  return formats.find((format) => format.value === value)?.label ?? "Select Format";
}
