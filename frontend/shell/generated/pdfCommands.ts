// Generated from worker/commands.json by tools/frontend_tables; do not edit.
// The typed calls of the worker's commands: arguments as declared there, replies and
// progress payloads as the worker sends them.
import { runProcessing, type ProcessingOptions, type ProcessingReply } from "../processing/runProcessing";

export type PageProgress = { page: number; total: number };
export type LogLine = { level: "info" | "warn" | "error"; message: string };
export type PdfProgress = PageProgress | LogLine;
export type PdfAnalysis = { estimatedImageRatio: number; averagePageComplexity: "simple" | "moderate" | "complex"; recommendation: "keep-text" | "standard" | "aggressive" | "hybrid"; estimatedCompression: { standard: number; aggressive: number; keepText?: number[]; standardByLevel?: number[] | null; aggressiveByLevel?: number[] | null }; imageByteRatio?: number };
export type PdfCompression = { strategy: "keep-text" | "standard" | "aggressive"; originalSize: number; compressedSize: number; savedPercent: number; smaller: boolean; protectionRemoved?: boolean; pdfaPart?: number; pdfaClaimRemoved?: boolean };
export type PdfThumbnail = { page: number; pageCount: number; width: number; height: number; rotation: number; image: string };

/** The PDF's number of pages, and whether it is encrypted (as check_protection says). */
export function countPdfPages(
  file: File,
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<{ pageCount: number; protected: boolean }>> {
  return runProcessing("plugin:pdf|page_count", {}, [file], call);
}

export type PdfToImagesOptions = {
  /** default "png" */
  format?: string;
  /** 1..4, default 2 */
  scale?: number;
  /** default "all" */
  pages?: "all" | "first";
  /** default "" */
  range?: string;
};

/** Renders the pages (those of range when given, else all or the first); one page gives <stem>-page-1.<format>, more give <stem>-images.zip. */
export function pdfToImages(
  file: File,
  options: PdfToImagesOptions = {},
  call: ProcessingOptions<PdfProgress> = {},
): Promise<ProcessingReply<{ pageCount: number }>> {
  return runProcessing("plugin:pdf|to_images", options, [file], call);
}

export type MergePdfsOptions = {
  /** default "" */
  ranges?: string;
};

/** Joins the PDFs in order into merged.pdf, each limited to its range of ranges (one per file, separated by ";", empty for all pages); progress counts the sources merged. */
export function mergePdfs(
  files: File[],
  options: MergePdfsOptions = {},
  call: ProcessingOptions<PdfProgress> = {},
): Promise<ProcessingReply<{ pageCount: number }>> {
  return runProcessing("plugin:pdf|merge", options, files, call);
}

export type SplitPdfOptions = {
  /** default "pages" */
  mode?: "pages" | "ranges" | "every" | "bookmarks" | "size";
  /** default "" */
  ranges?: string;
  /** integer, 1..100000, default 1 */
  every?: number;
  /** 0.1..100000, default 10 */
  maxSizeMb?: number;
};

/** Cuts the PDF into parts packed into <stem>-split.zip: every page (pages), each range of ranges ("1-3, 5, 8-"), every N pages (every), each top-level bookmark (bookmarks) or parts of at most maxSizeMb (size); parts are named by their pages or bookmark titles. */
export function splitPdf(
  file: File,
  options: SplitPdfOptions = {},
  call: ProcessingOptions<PdfProgress> = {},
): Promise<ProcessingReply<{ pageCount: number }>> {
  return runProcessing("plugin:pdf|split", options, [file], call);
}

export type PdfThumbnailsOptions = {
  /** integer, 32..512, default 160 */
  width?: number;
  /** default "" */
  pages?: string;
  /** default "" */
  password?: string;
};

/** Small JPEG renders of the pages (of pages when given), sent as progress in page order as each is ready; the result is the page count. */
export function pdfThumbnails(
  file: File,
  options: PdfThumbnailsOptions = {},
  call: ProcessingOptions<PdfThumbnail> = {},
): Promise<ProcessingReply<{ pageCount: number }>> {
  return runProcessing("plugin:pdf|thumbnails", options, [file], call);
}

export type OrganisePdfOptions = {
  plan: string;
  /** default "organised" */
  naming?: "organised" | "extracted";
  /** default "" */
  password?: string;
};

/** Writes the pages of plan ("f:p" or "f:p:r" entries: file from 0, page from 1, clockwise turn added) in that order as <stem>-organised.pdf or <stem>-extracted.pdf; file 0 is the document, other files give inserted pages. */
export function organisePdf(
  files: File[],
  options: OrganisePdfOptions,
  call: ProcessingOptions<PdfProgress> = {},
): Promise<ProcessingReply<{ pageCount: number }>> {
  return runProcessing("plugin:pdf|organise", options, files, call);
}

/** What the PDF is made of and what each compression would give; never fails on content. */
export function analyzePdf(
  file: File,
  call: ProcessingOptions<PdfProgress> = {},
): Promise<ProcessingReply<PdfAnalysis>> {
  return runProcessing("plugin:pdf|analyze", {}, [file], call);
}

export type CompressPdfOptions = {
  /** default "auto" */
  mode?: "auto" | "standard" | "aggressive" | "keep-text";
  /** 1..100, default 66 */
  level?: number;
  /** default "" */
  recommendation?: string;
  /** default "" */
  password?: string;
};

/** Compresses the PDF into <stem>-compressed.pdf; when the result is not smaller, the one output is the original under its own name and smaller is false. */
export function compressPdf(
  file: File,
  options: CompressPdfOptions = {},
  call: ProcessingOptions<PdfProgress> = {},
): Promise<ProcessingReply<PdfCompression>> {
  return runProcessing("plugin:pdf|compress", options, [file], call);
}

/** Whether the PDF needs a password to open; a damaged or non-PDF file fails. */
export function checkPdfProtection(
  file: File,
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<{ protected: boolean }>> {
  return runProcessing("plugin:pdf|check_protection", {}, [file], call);
}

export type UnlockPdfOptions = {
  /** default "" */
  password?: string;
};

/** Opens the PDF with the password (used exactly as typed) and writes it without protection as <stem>-unlocked.pdf. */
export function unlockPdf(
  file: File,
  options: UnlockPdfOptions = {},
  call: ProcessingOptions<never> = {},
): Promise<ProcessingReply<Record<string, never>>> {
  return runProcessing("plugin:pdf|unlock", options, [file], call);
}

export type CombineImagesToPdfOptions = {
  /** default "portrait" */
  orientation?: "portrait" | "landscape";
};

/** One page per image, in order, as <first stem>-combined.pdf. */
export function combineImagesToPdf(
  files: File[],
  options: CombineImagesToPdfOptions = {},
  call: ProcessingOptions<PdfProgress> = {},
): Promise<ProcessingReply<{ pageCount: number }>> {
  return runProcessing("plugin:pdf|combine_images", options, files, call);
}
