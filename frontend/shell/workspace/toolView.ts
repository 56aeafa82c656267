// The ToolView contract. A tool view receives exactly one input property, `file` (the first
// chosen file) or `files` (all of them, in intake order); its catalogue entry says which, next
// to the loader of its module. It reads the files itself, owns its settings and progress
// state, hands every output to saveOutput (shell/saving/saveOutput.ts) and reports nothing
// back. The workspace mounts it afresh (new state) each time it becomes the active tool.
import type { ComponentType } from "react";
import { toolEntry } from "./toolCatalogue";

export interface SingleFileToolProps {
  file: File;
}

export interface MultiFileToolProps {
  files: File[];
}

export type ToolViewProps = SingleFileToolProps | MultiFileToolProps;

// A view's input and a dynamic import of its module, so each view is its own chunk loaded on
// first use. The pairing is checked: a "files" loader must give a view that takes `files`.
export type ToolViewSource =
  | { input: "file"; load: () => Promise<ComponentType<SingleFileToolProps>> }
  | { input: "files"; load: () => Promise<ComponentType<MultiFileToolProps>> };

export function toolViewProps(toolId: string, files: File[]): ToolViewProps {
  return toolEntry(toolId)?.view.input === "files" ? { files: [...files] } : { file: files[0] };
}
