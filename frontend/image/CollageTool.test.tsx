import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { CollageTool, collageSize, collageSummary } from "./CollageTool";
import { deferred } from "../testing/deferred";
import { imageHostForEachTest, testImage } from "../testing/imageHost";

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../shell/ipc", async (original) => ({ ...(await original<object>()), invoke: host.invoke }));

const fake = imageHostForEachTest(host);

const file = () => testImage("beach.png", "image/png", { width: 800, height: 600 });

describe("CollageTool", () => {
  test.each([
    { layout: "2x2", gap: 10, size: [810, 810] },
    { layout: "2x3", gap: 10, size: [810, 1220] },
    { layout: "3x2", gap: 10, size: [1220, 810] },
    { layout: "3x3", gap: 0, size: [1200, 1200] },
    { layout: "3x3", gap: 50, size: [1300, 1300] },
  ] as const)("$layout with gap $gap is $size", ({ layout, gap, size }) => {
    expect(collageSize(layout, gap)).toEqual({ width: size[0], height: size[1] });
  });

  test.each([
    [0, "2x2", "No images chosen: all 4 cells stay empty light grey squares"],
    [1, "2x2", "1 image fills the first cell of 4; the other cells stay empty light grey squares"],
    [4, "3x3", "4 images fill the first 4 of 9 cells, row by row; the other cells stay empty light grey squares"],
    [6, "2x3", "6 images fill all 6 cells, row by row"],
    [6, "2x2", "The first 4 of 6 images fill the 4 cells, row by row; a larger layout uses more of them"],
  ] as const)("%i images in %s: %s", (count, layout, text) => {
    expect(collageSummary(count, layout)).toBe(text);
  });

  test("shows its information, choices and help texts", () => {
    render(<CollageTool files={[file()]} />);
    expect(screen.getByText("1 image fills the first cell of 4; the other cells stay empty light grey squares")).toBeInTheDocument();
    expect(screen.getAllByRole("radio").map((b) => b.textContent)).toEqual(["2x2", "2x3", "3x2", "3x3"]);
    expect(screen.getByRole("radio", { name: "2x2" })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByText("10px")).toBeInTheDocument();
    expect(screen.getByLabelText("Background Color")).toHaveValue("#ffffff");
    expect(screen.getByText("How to create collage:")).toBeInTheDocument();
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "Select a layout (2x2, 2x3, 3x2, or 3x3)",
      "Adjust gap and background color",
      'Click "Create Collage" to generate',
      "Images fill the cells in the order they were chosen, each cropped to a square",
    ]);
  });

  test("creating sends the layout, gap and background with every file and saves collage-<layout>.jpg", async () => {
    render(<CollageTool files={[file(), testImage("dunes.png", "image/png", { width: 300, height: 200 })]} />);
    fireEvent.click(screen.getByRole("radio", { name: "3x2" }));
    fireEvent.change(screen.getByLabelText("Gap between images"), { target: { value: "0" } });
    fireEvent.change(screen.getByLabelText("Background Color"), { target: { value: "#000" } });
    expect(screen.getByText("1200 × 800 px")).toBeInTheDocument();

    const answer = deferred<unknown>();
    fake.handlers["plugin:raster|collage"] = () => answer.promise;
    fireEvent.click(screen.getByRole("button", { name: "Create Collage" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Creating..." })).toBeDisabled());
    await act(async () =>
      answer.resolve({ result: {}, outputs: [{ id: "k", name: "collage-3x2.jpg", mediaType: "image/jpeg", size: 5 }] }),
    );
    // Saved by the host in the same call.
    await waitFor(() => expect(fake.saved).toEqual([{ id: "k", name: "collage-3x2.jpg" }]));
    const [call] = fake.callsOf("plugin:raster|collage");
    expect(call.args).toEqual({ layout: "3x2", gap: 0, background: "#000", save: true });
    expect(call.fileNames).toEqual(["beach.png", "dunes.png"]);
    expect(screen.getByRole("button", { name: "Create Collage" })).toBeEnabled();
  });

  test("an image the worker could not read is named after the collage is saved", async () => {
    fake.handlers["plugin:raster|collage"] = () => ({
      result: { skipped: ["broken.png"] },
      outputs: [{ id: "k", name: "collage-2x2.jpg", mediaType: "image/jpeg", size: 5 }],
    });
    render(<CollageTool files={[file(), testImage("broken.png", "image/png", { width: 10, height: 10 })]} />);
    fireEvent.click(screen.getByRole("button", { name: "Create Collage" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Saved without broken.png: it could not be read.");
    expect(fake.saved).toHaveLength(1);
  });

  test("a failure is logged as Collage error:", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.handlers["plugin:raster|collage"] = () => Promise.reject(new Error("The encoder produced no data"));
    render(<CollageTool files={[file()]} />);
    fireEvent.click(screen.getByRole("button", { name: "Create Collage" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The collage could not be made: The encoder produced no data");
    expect(log).toHaveBeenCalledWith("Collage error:", expect.any(Error));
  });
});
