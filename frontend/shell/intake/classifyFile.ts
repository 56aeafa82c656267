// What kind of work a file allows, decided from its media type and name only.
import { showAlert } from "../dialogs/alerts";
import formats from "../generated/formats.json";

export type FileKind = "image" | "pdf";
export type FileClass = FileKind | "unknown";

// The core's list (core/image/formats.cpp, intakeImageMediaTypes), generated for the page.
export const ACCEPTED_IMAGE_TYPES: readonly string[] = formats.intakeImageTypes;

export const PDF_TYPE = "application/pdf";

type NamedFile = Pick<File, "name" | "type">;

export function isAcceptedImage(file: NamedFile): boolean {
  return ACCEPTED_IMAGE_TYPES.includes(file.type) || file.name.toLowerCase().endsWith(".svg");
}

export function isPdfFile(file: NamedFile): boolean {
  return file.type === PDF_TYPE;
}

export function classifyFile(file: NamedFile): FileClass {
  if (isAcceptedImage(file)) return "image";
  if (isPdfFile(file)) return "pdf";
  return "unknown";
}

export const UNKNOWN_KIND_MESSAGE = "Please select image files or PDF files";
export const MIXED_KINDS_MESSAGE = "Please select files of the same type (all images or all PDFs)";

export type Acceptance<F> =
  | { accepted: true; files: F[]; kind: FileKind }
  | { accepted: false; message?: string };

// An empty list is no selection at all (a cancelled chooser), so it carries no message.
export function acceptFiles<F extends NamedFile>(files: readonly F[]): Acceptance<F> {
  if (files.length === 0) return { accepted: false };
  const kind = classifyFile(files[0]);
  if (kind === "unknown") return { accepted: false, message: UNKNOWN_KIND_MESSAGE };
  if (files.some((file) => classifyFile(file) !== kind)) {
    return { accepted: false, message: MIXED_KINDS_MESSAGE };
  }
  return { accepted: true, files: [...files], kind };
}

// The intake's answer to a list of files, wherever it came from: an accepted list goes on,
// a refused one is explained with the same alert.
export function offerFiles(files: File[], onFilesSelected: (files: File[], kind: FileKind) => void): void {
  const result = acceptFiles(files);
  if (result.accepted) onFilesSelected(result.files, result.kind);
  else if (result.message) void showAlert(result.message);
}
