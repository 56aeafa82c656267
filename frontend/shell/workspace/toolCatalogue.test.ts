import { toolCatalogue, toolsForKind } from "./toolCatalogue";

describe("toolsForKind", () => {
  it("lists the ten image tools in catalogue order, seven of them new", () => {
    const tools = toolsForKind("image");
    expect(tools.map((tool) => tool.id)).toEqual([
      "images-to-pdf",
      "batch-image-ops",
      "image-converter",
      "image-resizer",
      "image-compressor",
      "image-rotate-flip",
      "image-crop",
      "image-filters",
      "image-watermark",
      "image-collage",
    ]);
    expect(tools.filter((tool) => tool.isNew)).toHaveLength(7);
  });

  it("lists the six PDF tools in order, Compress PDF and Organise Pages new", () => {
    const tools = toolsForKind("pdf");
    expect(tools.map((tool) => tool.name)).toEqual([
      "Convert Files",
      "Compress PDF",
      "Merge PDFs",
      "Split PDF",
      "Remove Password",
      "Organise Pages",
    ]);
    expect(tools.filter((tool) => tool.isNew).map((tool) => tool.id)).toEqual(["pdf-compress", "pdf-organise"]);
  });

  it("holds sixteen entries keyed by their own ids, each of one kind", () => {
    const entries = Object.entries(toolCatalogue);
    expect(entries).toHaveLength(16);
    for (const [key, tool] of entries) {
      expect(tool.id).toBe(key);
      expect(tool.fileTypes).toHaveLength(1);
    }
  });
});
