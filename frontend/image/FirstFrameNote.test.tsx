import { act, render, screen } from "@testing-library/react";
import type { InvokeFile } from "../shell/ipc";
import { imageHostForEachTest, testImage } from "../testing/imageHost";
import { CollageTool } from "./CollageTool";
import { CombineToPdfTool } from "./CombineToPdfTool";
import { FiltersTool } from "./FiltersTool";
import { WatermarkTool } from "./WatermarkTool";

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../shell/ipc", async (original) => ({ ...(await original<object>()), invoke: host.invoke }));

const fake = imageHostForEachTest(host);

// The worker's count: four frames for the GIF and three pages for the TIFF.
const FRAMES: Record<string, number> = { "anim.gif": 4, "scan.tiff": 3 };

beforeEach(() => {
  fake.handlers["plugin:imaging|probe"] = ({ files }: { files: InvokeFile[] }) => {
    const name = files[0]?.name ?? "";
    if (name === "broken.gif") throw new Error("Failed to load image");
    return { result: { width: 40, height: 30, frames: FRAMES[name] ?? 1 }, outputs: [] };
  };
});

const image = (name: string, type = "image/gif") => testImage(name, type, { width: 40, height: 30 });

describe("FirstFrameNote", () => {
  test.each([
    ["FiltersTool", FiltersTool],
    ["WatermarkTool", WatermarkTool],
  ])("%s says an animation keeps its first frame, and nothing for a still image", async (_, Tool) => {
    const { unmount } = render(<Tool file={image("anim.gif")} />);
    expect(await screen.findByRole("note")).toHaveTextContent("Animated image: first frame only");
    unmount();

    render(<Tool file={image("beach.jpg", "image/jpeg")} />);
    await screen.findByAltText("Preview");
    expect(screen.queryByRole("note")).toBeNull();
  });

  test("a TIFF with pages is told by its pages", async () => {
    render(<FiltersTool file={image("scan.tiff", "image/tiff")} />);
    expect(await screen.findByRole("note")).toHaveTextContent("Multi-page image: first page only");
  });

  test("views over several files name the files that keep one frame", async () => {
    const files = [image("anim.gif"), image("beach.jpg", "image/jpeg"), image("scan.tiff", "image/tiff")];
    const { unmount } = render(<CollageTool files={files} />);
    expect(await screen.findByRole("note")).toHaveTextContent("First frame only: anim.gif, scan.tiff");
    unmount();

    render(<CombineToPdfTool files={files} />);
    expect(await screen.findByRole("note")).toHaveTextContent("First frame only: anim.gif, scan.tiff");
  });

  test("a file the worker cannot count shows no note", async () => {
    render(<CollageTool files={[image("broken.gif")]} />);
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(screen.queryByRole("note")).toBeNull();
  });
});
