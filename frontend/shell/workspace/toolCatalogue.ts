// The fixed catalogue of the workspace's tools and its lookup by file kind. Each entry is all
// the workspace needs to show a tool: its name, where it is listed and its view (the input it
// takes and the module it is in, loaded on first use).
import type { FileKind } from "../intake/classifyFile";
import type { ToolViewSource } from "./toolView";
import {
  CombineIcon,
  CropIcon,
  DropletIcon,
  ForkIcon,
  Grid3Icon,
  ImageIcon,
  LockIcon,
  MergeIcon,
  PackageIcon,
  PaletteIcon,
  RotateCwIcon,
  TypeIcon,
  WandSparklesIcon,
  ZapIcon,
  type IconComponent,
} from "../icons";
import { OrganiseIcon } from "../../pdf/pdfIcons";

export type ToolId =
  | "images-to-pdf"
  | "batch-image-ops"
  | "image-converter"
  | "image-resizer"
  | "image-compressor"
  | "image-rotate-flip"
  | "image-crop"
  | "image-filters"
  | "image-watermark"
  | "image-collage"
  | "pdf-to-image"
  | "pdf-compress"
  | "pdf-merge"
  | "pdf-split"
  | "pdf-password-remover"
  | "pdf-organise";

export interface SidebarEntry {
  id: string;
  name: string;
  description: string;
  icon: IconComponent;
  view: ToolViewSource;
}

export interface ToolDescriptor extends SidebarEntry {
  id: ToolId;
  fileTypes: FileKind[];
  order: number;
  isNew: boolean;
}

// The converter, resizer and compressor entries all open the Format and resize editor, which
// does all three jobs. The multi-image tools start with every chosen file; the user may add
// more inside the tool.
const formatResizeEditor: ToolViewSource = {
  input: "file",
  load: async () => (await import("../../image/FormatResizeEditor")).FormatResizeEditor,
};

const entries: ToolDescriptor[] = [
  {
    id: "images-to-pdf",
    name: "Combine to PDF",
    description: "Convert multiple images into a single PDF",
    fileTypes: ["image"],
    icon: CombineIcon,
    order: 1,
    isNew: true,
    view: { input: "files", load: async () => (await import("../../image/CombineToPdfTool")).CombineToPdfTool },
  },
  {
    id: "batch-image-ops",
    name: "Batch Operations",
    description: "Batch convert, resize, or compress multiple images",
    fileTypes: ["image"],
    icon: PackageIcon,
    order: 2,
    isNew: true,
    view: { input: "files", load: async () => (await import("../../image/BatchOperationsTool")).BatchOperationsTool },
  },
  {
    id: "image-converter",
    name: "Convert Format",
    description: "Convert between image formats (JPG, PNG, WebP, etc.)",
    fileTypes: ["image"],
    icon: ZapIcon,
    order: 3,
    isNew: false,
    view: formatResizeEditor,
  },
  {
    id: "image-resizer",
    name: "Resize Image",
    description: "Resize images to custom dimensions",
    fileTypes: ["image"],
    icon: ImageIcon,
    order: 4,
    isNew: false,
    view: formatResizeEditor,
  },
  {
    id: "image-compressor",
    name: "Compress Image",
    description: "Reduce image file size while preserving quality",
    fileTypes: ["image"],
    icon: PaletteIcon,
    order: 5,
    isNew: false,
    view: formatResizeEditor,
  },
  {
    id: "image-rotate-flip",
    name: "Rotate & Flip",
    description: "Rotate 90°/180°/270° or flip images horizontally/vertically",
    fileTypes: ["image"],
    icon: RotateCwIcon,
    order: 6,
    isNew: true,
    view: { input: "file", load: async () => (await import("../../image/RotateFlipTool")).RotateFlipTool },
  },
  {
    id: "image-crop",
    name: "Crop Image",
    description: "Crop images with interactive canvas tool",
    fileTypes: ["image"],
    icon: CropIcon,
    order: 7,
    isNew: true,
    view: { input: "file", load: async () => (await import("../../image/CropTool")).CropTool },
  },
  {
    id: "image-filters",
    name: "Adjust Filters",
    description: "Adjust brightness, contrast, saturation, and more",
    fileTypes: ["image"],
    icon: DropletIcon,
    order: 8,
    isNew: true,
    view: { input: "file", load: async () => (await import("../../image/FiltersTool")).FiltersTool },
  },
  {
    id: "image-watermark",
    name: "Add Watermark",
    description: "Add text or image watermarks to images",
    fileTypes: ["image"],
    icon: TypeIcon,
    order: 9,
    isNew: true,
    view: { input: "file", load: async () => (await import("../../image/WatermarkTool")).WatermarkTool },
  },
  {
    id: "image-collage",
    name: "Create Collage",
    description: "Combine multiple images into a grid collage",
    fileTypes: ["image"],
    icon: Grid3Icon,
    order: 10,
    isNew: true,
    view: { input: "files", load: async () => (await import("../../image/CollageTool")).CollageTool },
  },
  {
    id: "pdf-to-image",
    name: "Convert Files",
    description: "Convert PDF pages to individual images (JPG/PNG)",
    fileTypes: ["pdf"],
    icon: ZapIcon,
    order: 1,
    isNew: false,
    view: { input: "file", load: async () => (await import("../../pdf/PdfToImagesTool")).PdfToImagesTool },
  },
  {
    id: "pdf-compress",
    name: "Compress PDF",
    description: "Reduce PDF file size with smart compression",
    fileTypes: ["pdf"],
    icon: ZapIcon,
    order: 2,
    isNew: true,
    view: { input: "files", load: async () => (await import("../../pdf/CompressPdfTool")).CompressPdfTool },
  },
  {
    id: "pdf-merge",
    name: "Merge PDFs",
    description: "Combine multiple PDF files into one",
    fileTypes: ["pdf"],
    icon: MergeIcon,
    order: 3,
    isNew: false,
    view: { input: "files", load: async () => (await import("../../pdf/MergePdfsTool")).MergePdfsTool },
  },
  {
    id: "pdf-split",
    name: "Split PDF",
    description: "Extract specific pages from PDF",
    fileTypes: ["pdf"],
    icon: ForkIcon,
    order: 4,
    isNew: false,
    view: { input: "files", load: async () => (await import("../../pdf/SplitPdfTool")).SplitPdfTool },
  },
  {
    id: "pdf-password-remover",
    name: "Remove Password",
    description: "Unlock password-protected PDFs",
    fileTypes: ["pdf"],
    icon: LockIcon,
    order: 5,
    isNew: false,
    view: { input: "file", load: async () => (await import("../../pdf/RemovePasswordTool")).RemovePasswordTool },
  },
  {
    id: "pdf-organise",
    name: "Organise Pages",
    description: "Reorder, rotate, delete and extract pages",
    fileTypes: ["pdf"],
    icon: OrganiseIcon,
    order: 6,
    isNew: true,
    view: { input: "file", load: async () => (await import("../../pdf/OrganisePagesTool")).OrganisePagesTool },
  },
];

// Keyed by tool id, in catalogue order.
export const toolCatalogue: Readonly<Record<ToolId, ToolDescriptor>> = Object.freeze(
  Object.fromEntries(entries.map((entry) => [entry.id, entry])) as Record<ToolId, ToolDescriptor>,
);

export function toolsForKind(kind: FileKind): ToolDescriptor[] {
  return Object.values(toolCatalogue)
    .filter((tool) => tool.fileTypes.includes(kind))
    .sort((a, b) => a.order - b.order);
}

// The image sidebar's one entry: the Format and resize editor.
export const EDIT_ENTRY: SidebarEntry = {
  id: "edit",
  name: "Format & Resize",
  description: "Convert format, adjust quality, and resize in one place",
  icon: WandSparklesIcon,
  view: formatResizeEditor,
};

export function toolEntry(toolId: string): SidebarEntry | undefined {
  if (toolId === EDIT_ENTRY.id) return EDIT_ENTRY;
  return Object.hasOwn(toolCatalogue, toolId) ? toolCatalogue[toolId as ToolId] : undefined;
}

export function sidebarEntries(kind: FileKind): SidebarEntry[] {
  return kind === "image" ? [EDIT_ENTRY] : toolsForKind(kind);
}

export function defaultToolId(kind: FileKind): string {
  return kind === "image" ? "edit" : "pdf-to-image";
}
