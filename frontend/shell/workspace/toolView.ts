// The ToolView contract. A tool view receives exactly one input property, `file` (the first
// chosen file) or `files` (all of them, in intake order); which one is fixed per tool by
// TOOL_INPUTS below. It reads the files itself, owns its settings and progress state, hands
// every output to saveOutput (shell/saving/saveOutput.ts) and reports nothing back. The
// workspace mounts it afresh (new state) each time it becomes the active tool.
import type { ComponentType } from "react";

export interface SingleFileToolProps {
  file: File;
}

export interface MultiFileToolProps {
  files: File[];
}

export type ToolViewProps = SingleFileToolProps | MultiFileToolProps;

export type ToolView = ComponentType<SingleFileToolProps> | ComponentType<MultiFileToolProps>;

export type ToolInput = "file" | "files";

// Which input each view receives. The multi-image tools start with every chosen file; the
// user may add more inside the tool.
export const TOOL_INPUTS: Readonly<Record<string, ToolInput>> = {
  edit: "file",
  "images-to-pdf": "files",
  "batch-image-ops": "files",
  "image-rotate-flip": "file",
  "image-crop": "file",
  "image-filters": "file",
  "image-watermark": "file",
  "image-collage": "files",
  "pdf-to-image": "file",
  "pdf-compress": "files",
  "pdf-merge": "files",
  "pdf-split": "files",
  "pdf-password-remover": "file",
  "pdf-organise": "file",
};

// The converter, resizer and compressor entries of the picker all open the Format and resize
// editor, which does all three jobs.
const VIEW_ALIASES: Readonly<Record<string, string>> = {
  "image-converter": "edit",
  "image-resizer": "edit",
  "image-compressor": "edit",
};

export function viewIdFor(toolId: string): string {
  return VIEW_ALIASES[toolId] ?? toolId;
}

export function toolInputFor(toolId: string): ToolInput {
  return TOOL_INPUTS[viewIdFor(toolId)] ?? "file";
}

export function toolViewProps(toolId: string, files: File[]): ToolViewProps {
  return toolInputFor(toolId) === "files" ? { files: [...files] } : { file: files[0] };
}
