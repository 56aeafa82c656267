// Finds each tool's view by its id. A view is a file named after the view id under the
// image or PDF folder, whose default export is the view component:
//   frontend/image/edit.view.tsx, frontend/image/image-crop.view.tsx,
//   frontend/pdf/pdf-merge.view.tsx, ...
// Adding such a file is all a tool needs to plug in; until it exists the workspace shows a
// placeholder. Views are loaded on first use, so the intake screen pays for none of them.
import { lazy, type ComponentType } from "react";
import { PlaceholderToolView } from "./PlaceholderToolView";
import { viewIdFor, type ToolViewProps } from "./toolView";

type ViewModule = { default: ComponentType<ToolViewProps> };

const viewFiles = import.meta.glob<ViewModule>(["../../image/*.view.tsx", "../../pdf/*.view.tsx"]);

const views = new Map<string, ComponentType<ToolViewProps>>();
for (const [path, load] of Object.entries(viewFiles)) {
  const match = /\/([^/]+)\.view\.tsx$/.exec(path);
  if (match) views.set(match[1], lazy(load));
}

export function hasToolView(toolId: string): boolean {
  return views.has(viewIdFor(toolId));
}

export function toolViewFor(toolId: string): ComponentType<ToolViewProps> {
  return views.get(viewIdFor(toolId)) ?? PlaceholderToolView;
}
