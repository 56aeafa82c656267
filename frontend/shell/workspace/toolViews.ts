// Finds each tool's view by its id: the table below maps a view id to the module holding the
// view component. A tool without an entry shows a placeholder. Each view is its own chunk,
// loaded on first use, so the intake screen pays for none of them.
import { lazy, type ComponentType } from "react";
import { PlaceholderToolView } from "./PlaceholderToolView";
import { viewIdFor, type ToolViewProps } from "./toolView";

type View = ComponentType<ToolViewProps>;
type ViewLoader = () => Promise<View>;

// The views take `file` or `files` as TOOL_INPUTS fixes per tool; toolViewProps hands them
// the matching props, which this table cannot check.
const VIEW_MODULES: Readonly<Record<string, ViewLoader>> = {
  edit: async () => (await import("../../image/FormatResizeEditor")).FormatResizeEditor as View,
  "images-to-pdf": async () => (await import("../../image/CombineToPdfTool")).CombineToPdfTool as View,
  "batch-image-ops": async () => (await import("../../image/BatchOperationsTool")).BatchOperationsTool as View,
  "image-rotate-flip": async () => (await import("../../image/RotateFlipTool")).RotateFlipTool as View,
  "image-crop": async () => (await import("../../image/CropTool")).CropTool as View,
  "image-filters": async () => (await import("../../image/FiltersTool")).FiltersTool as View,
  "image-watermark": async () => (await import("../../image/WatermarkTool")).WatermarkTool as View,
  "image-collage": async () => (await import("../../image/CollageTool")).CollageTool as View,
  "pdf-to-image": async () => (await import("../../pdf/PdfToImagesTool")).PdfToImagesTool as View,
  "pdf-compress": async () => (await import("../../pdf/CompressPdfTool")).CompressPdfTool as View,
  "pdf-merge": async () => (await import("../../pdf/MergePdfsTool")).MergePdfsTool as View,
  "pdf-split": async () => (await import("../../pdf/SplitPdfTool")).SplitPdfTool as View,
  "pdf-password-remover": async () => (await import("../../pdf/RemovePasswordTool")).RemovePasswordTool as View,
  "pdf-organise": async () => (await import("../../pdf/OrganisePagesTool")).OrganisePagesTool as View,
};

// Made once at load, so each tool's component keeps its identity across renders.
const views = new Map<string, View>(
  Object.entries(VIEW_MODULES).map(([id, load]) => [id, lazy(async () => ({ default: await load() }))]),
);

export function toolViewFor(toolId: string): View {
  return views.get(viewIdFor(toolId)) ?? PlaceholderToolView;
}
