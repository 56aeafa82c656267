import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FormatPickerDialog } from "./FormatPickerDialog";
import { batchFormats, editorFormats, pdfImageFormats, type OutputFormat } from "./formats";

function renderPicker(formats: readonly OutputFormat[] = editorFormats, value = "png") {
  const onSelect = vi.fn();
  const onClose = vi.fn();
  const props = { formats, value, onSelect, onClose };
  const view = render(<FormatPickerDialog open {...props} />);
  const reopen = (open: boolean) => view.rerender(<FormatPickerDialog open={open} {...props} />);
  return { onSelect, onClose, reopen };
}

// What the format area shows: each group's heading and its format labels, in order.
function shownGroups(): [string, string[]][] {
  return screen.queryAllByRole("region").map((group) => [
    group.getAttribute("aria-label")!,
    within(group)
      .getAllByRole("button")
      .map((button) => button.querySelector(".format-picker__format-label")!.textContent!),
  ]);
}

function categoryRows(): string[] {
  return within(screen.getByRole("navigation", { name: "Categories" }))
    .getAllByRole("button")
    .map((row) => row.textContent!);
}

const search = () => screen.getByPlaceholderText("Search formats...");
const category = (name: string) =>
  within(screen.getByRole("navigation", { name: "Categories" })).getByRole("button", {
    name: new RegExp(`^${name}\\d+$`),
  });
const formatButton = (value: string) =>
  screen.getAllByRole("button").find((button) => button.dataset.format === value)!;

describe("FormatPickerDialog search", () => {
  it.each<[string, [string, string[]][]]>([
    // Only "RAW (Generic)" has "raw" in its label or value.
    ["raw", [["RAW", ["RAW (Generic)"]]]],
    ["canon", [["RAW", ["CR2 (Canon)", "CR3 (Canon)"]]]],
    ["tif", [["Common", ["TIFF", "TIF"]]]],
    ["JP", [["Common", ["JPEG", "JPG"]]]],
    // Matches the value ("x3f") as well as the label.
    ["x3", [["RAW", ["X3F (Sigma)"]]]],
    ["SONY", [["RAW", ["ARW (Sony)"]]]],
  ])("%j shows the matching formats in list order", async (text, groups) => {
    renderPicker();
    await userEvent.type(search(), text);
    expect(shownGroups()).toEqual(groups);
  });

  it.each([" png", "png ", "zzz"])("%j matches nothing (only the emptiness test trims)", async (text) => {
    renderPicker();
    await userEvent.type(search(), text);
    expect(shownGroups()).toEqual([]);
    expect(screen.getByText("No formats found matching your search")).toBeInTheDocument();
  });

  it("shows every group again for a search of blanks only", async () => {
    renderPicker();
    await userEvent.type(search(), "   ");
    expect(shownGroups().map(([name, labels]) => [name, labels.length])).toEqual([
      ["Common", 13],
      ["RAW", 14],
    ]);
  });

  it("ignores the selected category while searching", async () => {
    renderPicker();
    await userEvent.click(category("RAW"));
    await userEvent.type(search(), "png");
    expect(shownGroups()).toEqual([["Common", ["PNG"]]]);
  });
});

describe("FormatPickerDialog categories", () => {
  it.each<[string, readonly OutputFormat[], string[], string[]]>([
    ["editor", editorFormats, ["All27", "Common13", "RAW14"], ["Common", "RAW"]],
    // Ascending in the column, list order in the "All" view.
    ["PDF-to-images", pdfImageFormats, ["All6", "Additional Formats3", "Common Formats3"], ["Common Formats", "Additional Formats"]],
    ["batch", batchFormats, ["All7", "Common7"], ["Common"]],
  ])("%s list: category column and All view", (_, formats, rows, groups) => {
    renderPicker(formats);
    expect(categoryRows()).toEqual(rows);
    expect(shownGroups().map(([name]) => name)).toEqual(groups);
    expect(category("All")).toHaveAttribute("aria-pressed", "true");
  });

  it("shows only the chosen category, and choosing one clears the search", async () => {
    renderPicker();
    await userEvent.type(search(), "canon");
    await userEvent.click(category("Common"));
    expect(search()).toHaveValue("");
    expect(category("Common")).toHaveAttribute("aria-pressed", "true");
    expect(shownGroups().map(([name, labels]) => [name, labels.length])).toEqual([["Common", 13]]);
  });
});

describe("FormatPickerDialog", () => {
  it("draws nothing while closed", () => {
    const { reopen } = renderPicker();
    reopen(false);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("has its title, focuses the search on every opening and keeps search and category", async () => {
    const { reopen } = renderPicker();
    expect(screen.getByRole("dialog", { name: "Select File Format" })).toBeInTheDocument();
    expect(search()).toHaveFocus();
    await userEvent.click(category("RAW"));
    await userEvent.type(search(), "ca");
    reopen(false);
    reopen(true);
    expect(search()).toHaveFocus();
    expect(search()).toHaveValue("ca");
    expect(category("RAW")).toHaveAttribute("aria-pressed", "true");
  });

  it("highlights the current value and shows each value in capitals", () => {
    renderPicker(editorFormats, "webp");
    expect(formatButton("webp")).toHaveAttribute("aria-pressed", "true");
    expect(formatButton("webp")).toHaveTextContent("WebPWEBP");
    expect(formatButton("png")).toHaveAttribute("aria-pressed", "false");
  });

  it("selects a format, then closes", async () => {
    const { onSelect, onClose } = renderPicker();
    const order: string[] = [];
    onSelect.mockImplementation(() => order.push("select"));
    onClose.mockImplementation(() => order.push("close"));
    await userEvent.click(formatButton("heic"));
    expect(onSelect).toHaveBeenCalledWith("heic");
    expect(order).toEqual(["select", "close"]);
  });

  it("shows the camera raw formats disabled, with the reason, and never chooses one", async () => {
    const { onSelect, onClose } = renderPicker();
    const raw = editorFormats.filter((format) => format.category === "RAW");
    expect(raw).toHaveLength(14);
    const note = screen.getByText("Camera RAW formats can be read but not written");
    for (const { value } of raw) {
      expect(formatButton(value)).toBeDisabled();
      expect(formatButton(value)).toHaveAttribute("title", "Camera RAW formats can be read but not written");
      expect(formatButton(value)).toHaveAttribute("aria-describedby", note.id);
    }
    await userEvent.click(formatButton("cr2"));
    expect(onSelect).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    // The formats being made writable stay offered.
    for (const value of ["svg", "ico", "jpeg"]) expect(formatButton(value)).toBeEnabled();
  });

  it("closes by its close button or Escape, never by the overlay", async () => {
    const { onClose } = renderPicker();
    await userEvent.click(screen.getByTestId("format-picker-overlay"));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await userEvent.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
