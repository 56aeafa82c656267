// Generated from worker/commands.json by tools/frontend_tables; do not edit.
// The typed calls of the worker's commands: arguments as declared there, replies and
// progress payloads as the worker sends them.
import { runProcessing, type ProcessingOptions, type ProcessingReply } from "../processing/runProcessing";

export type FileProgress = { done: number; total: number; file: number };
export type FileFailures = { failures?: { file: number; name: string; error: string }[] };

export type ConvertImagesOptions = {
  format: string;
  /** integer, 0..100, default 90 */
  quality?: number;
  /** default false */
  stripMetadata?: boolean;
};

/** Converts each image to the format; one output per file, named <stem>-convert.<format>; of several files, those that fail are listed in failures (file counts from 0) and the others go on. */
export function convertImages(
  files: File[],
  options: ConvertImagesOptions,
  call: ProcessingOptions<FileProgress> = {},
): Promise<ProcessingReply<FileFailures>> {
  return runProcessing("plugin:imaging|convert", options, files, call);
}

export type CompressImagesOptions = {
  format: string;
  /** integer, 0..100, default 90 */
  quality?: number;
  /** default false */
  stripMetadata?: boolean;
};

/** Re-encodes each image at the quality (clamped to 10..100); one output per file, named <stem>-compress.<format>; of several files, those that fail are listed in failures. */
export function compressImages(
  files: File[],
  options: CompressImagesOptions,
  call: ProcessingOptions<FileProgress> = {},
): Promise<ProcessingReply<FileFailures>> {
  return runProcessing("plugin:imaging|compress", options, files, call);
}

export type ResizeImagesOptions = {
  format: string;
  /** 0..32767 */
  width?: number;
  /** 0..32767 */
  height?: number;
  maintainAspectRatio?: boolean;
  /** default "editor" */
  naming?: "editor" | "batch";
  /** integer, 0..100, default 90 */
  quality?: number;
  /** default false */
  stripMetadata?: boolean;
};

/** Resizes each image and encodes it in the format; one output per file, named <stem>-resized.<format> (naming editor) or <stem>-resize.<format> (naming batch); of several files, those that fail are listed in failures. */
export function resizeImages(
  files: File[],
  options: ResizeImagesOptions,
  call: ProcessingOptions<FileProgress> = {},
): Promise<ProcessingReply<FileFailures>> {
  return runProcessing("plugin:imaging|resize", options, files, call);
}

/** The first image's size as displayed (orientation applied), and how many frames (an animation's) or pages (a TIFF's) it holds. */
export function probeImage(
  file: File,
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<{ width: number; height: number; frames: number }>> {
  return runProcessing("plugin:imaging|probe", {}, [file], call);
}

export type PreviewImageOptions = {
  /** integer, 1..32767, default 1024 */
  maxWidth?: number;
  /** integer, 1..32767, default 1024 */
  maxHeight?: number;
};

/** A small PNG or JPEG rendition of the first image, named <stem>-preview.png or .jpg; the result is the source's size as displayed. */
export function previewImage(
  file: File,
  options: PreviewImageOptions = {},
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<{ width: number; height: number }>> {
  return runProcessing("plugin:imaging|preview", options, [file], call);
}

export type RotateImageOptions = {
  /** integer, default 0 */
  rotation?: 0 | 90 | 180 | 270;
  /** default false */
  flipHorizontal?: boolean;
  /** default false */
  flipVertical?: boolean;
};

/** Turns the image clockwise, then mirrors it; keeps its format, named <stem>-90°-flipH-flipV as applied. */
export function rotateImage(
  file: File,
  options: RotateImageOptions = {},
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<Record<string, never>>> {
  return runProcessing("plugin:raster|rotate", options, [file], call);
}

export type CropImageOptions = {
  /** 0..32767 */
  x?: number;
  /** 0..32767 */
  y?: number;
  /** above 0..32767 */
  width?: number;
  /** above 0..32767 */
  height?: number;
};

/** Cuts the rectangle (in the image's pixels; all four or none, none giving the centred 80 %) out of the image; keeps its format. */
export function cropImage(
  file: File,
  options: CropImageOptions = {},
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<Record<string, never>>> {
  return runProcessing("plugin:raster|crop", options, [file], call);
}

export type FilterImageOptions = {
  /** 0..200, default 100 */
  brightness?: number;
  /** 0..200, default 100 */
  contrast?: number;
  /** 0..200, default 100 */
  saturation?: number;
  /** 0..360, default 0 */
  hueRotate?: number;
};

/** Applies brightness, contrast, saturation (percent) and a hue turn (degrees); keeps its format. */
export function filterImage(
  file: File,
  options: FilterImageOptions = {},
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<Record<string, never>>> {
  return runProcessing("plugin:raster|filter", options, [file], call);
}

export type WatermarkImageOptions = {
  /** default "Watermark" */
  text?: string;
  /** 1..1000, default 48 */
  fontSize?: number;
  /** 0..1, default 0.5 */
  opacity?: number;
  /** default "#ffffff" */
  color?: string;
  /** default "bottom-right" */
  position?: "top-left" | "top-right" | "center" | "bottom-left" | "bottom-right";
};

/** Draws the text on the image; keeps its format. */
export function watermarkImage(
  file: File,
  options: WatermarkImageOptions = {},
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<Record<string, never>>> {
  return runProcessing("plugin:raster|watermark", options, [file], call);
}

export type MakeCollageOptions = {
  /** default "2x2" */
  layout?: string;
  /** 0..50, default 10 */
  gap?: number;
  /** default "#ffffff" */
  background?: string;
};

/** Fills the layout's cells with the images in order (no images: placeholders); one JPEG named collage-<layout>.jpg. */
export function makeCollage(
  files: File[],
  options: MakeCollageOptions = {},
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<{ skipped: string[] }>> {
  return runProcessing("plugin:raster|collage", options, files, call);
}
