import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ToolViewProps } from "./toolView";
import { Workspace } from "./Workspace";
import { IndexPage } from "./IndexPage";
import { ToolPickerDialog } from "./ToolPickerDialog";

// A stand-in view that shows which tool it is and what it was handed.
vi.mock("./toolViews", async () => {
  const { EDIT_ENTRY, toolEntry } = await import("./toolCatalogue");
  const viewIdFor = (toolId: string) => (toolEntry(toolId)?.view === EDIT_ENTRY.view ? EDIT_ENTRY.id : toolId);
  const { useState } = await import("react");
  function StubView(props: ToolViewProps & { viewId: string }) {
    const [clicks, setClicks] = useState(0);
    const handed = "files" in props ? `files: ${props.files.map((f) => f.name).join(", ")}` : `file: ${props.file.name}`;
    return (
      <div data-testid="tool-view">
        {props.viewId} | {handed}
        <button onClick={() => setClicks(clicks + 1)}>clicked {clicks}</button>
      </div>
    );
  }
  const views = new Map<string, (props: ToolViewProps) => unknown>();
  return {
    toolViewFor: (toolId: string) => {
      const viewId = viewIdFor(toolId);
      if (!views.has(viewId)) views.set(viewId, (props: ToolViewProps) => <StubView {...props} viewId={viewId} />);
      return views.get(viewId);
    },
  };
});

const png = (name = "photo.png") => new File(["p"], name, { type: "image/png" });
const pdf = (name: string) => new File(["%PDF"], name, { type: "application/pdf" });

const sidebarNames = () =>
  within(screen.getByRole("navigation", { name: "Tools" }))
    .getAllByRole("button")
    .map((button) => button.querySelector(".sidebar-entry__name")!.textContent);
const activeEntry = () => screen.queryByRole("button", { current: true });
const heading = () => screen.getByRole("heading", { level: 2 }).textContent;

describe("Workspace", () => {
  it("opens one PNG in Format & Resize", () => {
    render(<Workspace files={[png()]} kind="image" onBack={() => {}} />);
    expect(screen.getByRole("heading", { name: "Image Tools" })).toBeInTheDocument();
    expect(screen.getByText("1 file selected")).toBeInTheDocument();
    expect(sidebarNames()).toEqual(["Format & Resize"]);
    expect(activeEntry()).toHaveTextContent("Format & Resize");
    expect(heading()).toBe("Format & Resize");
    expect(screen.getByTestId("tool-view")).toHaveTextContent("edit | file: photo.png");
  });

  it("lists the five PDF tools and hands Merge PDFs every file in intake order", async () => {
    const files = [pdf("b.pdf"), pdf("a.pdf"), pdf("c.pdf")];
    render(<Workspace files={files} kind="pdf" onBack={() => {}} />);
    expect(screen.getByRole("heading", { name: "PDF Tools" })).toBeInTheDocument();
    expect(screen.getByText("3 files selected")).toBeInTheDocument();
    expect(sidebarNames()).toEqual(["Convert Files", "Compress PDF", "Merge PDFs", "Split PDF", "Remove Password", "Organise Pages"]);
    expect(activeEntry()).toHaveTextContent("Convert Files");
    expect(screen.getByTestId("tool-view")).toHaveTextContent("pdf-to-image | file: b.pdf");

    await userEvent.click(screen.getByRole("button", { name: /Merge PDFs/ }));
    expect(heading()).toBe("Merge PDFs");
    expect(screen.getByTestId("tool-view")).toHaveTextContent("pdf-merge | files: b.pdf, a.pdf, c.pdf");
    expect(screen.getAllByRole("listitem").map((row) => row.textContent)).toEqual(["b.pdf", "a.pdf", "c.pdf"]);
  });

  // The tools made for several images start with all of them; the others take the first.
  it.each([
    ["Crop Image", "image-crop | file: a.png"],
    ["Add Watermark", "image-watermark | file: a.png"],
    ["Batch Operations", "batch-image-ops | files: a.png, b.png, c.png"],
    ["Combine to PDF", "images-to-pdf | files: a.png, b.png, c.png"],
    ["Create Collage", "image-collage | files: a.png, b.png, c.png"],
  ])("opens %s under its own name with nothing highlighted", async (name, handed) => {
    render(<Workspace files={[png("a.png"), png("b.png"), png("c.png")]} kind="image" onBack={() => {}} />);
    expect(screen.getByText("3 files selected")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "All Tools" }));
    await userEvent.click(screen.getByRole("button", { name: new RegExp(name) }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(heading()).toBe(name);
    expect(activeEntry()).toBeNull();
    expect(screen.getByTestId("tool-view")).toHaveTextContent(handed);
  });

  it.each(["Convert Format", "Resize Image", "Compress Image"])(
    "routes %s to the Format and resize editor, headed with its own name",
    async (name) => {
      render(<Workspace files={[png()]} kind="image" onBack={() => {}} />);
      await userEvent.click(screen.getByRole("button", { name: "All Tools" }));
      await userEvent.click(screen.getByRole("button", { name: new RegExp(name) }));
      expect(heading()).toBe(name);
      expect(screen.getByTestId("tool-view")).toHaveTextContent("edit | file: photo.png");
    },
  );

  it("starts a view from its defaults each time it becomes active", async () => {
    render(<Workspace files={[pdf("a.pdf")]} kind="pdf" onBack={() => {}} />);
    await userEvent.click(screen.getByRole("button", { name: "clicked 0" }));
    expect(screen.getByRole("button", { name: "clicked 1" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /Split PDF/ }));
    await userEvent.click(screen.getByRole("button", { name: /Convert Files/ }));
    expect(screen.getByRole("button", { name: "clicked 0" })).toBeInTheDocument();
  });
});

describe("IndexPage", () => {
  it("goes back to intake with nothing kept, and starts the next workspace afresh", async () => {
    render(<IndexPage />);
    await userEvent.upload(screen.getByTestId("file-chooser"), [pdf("a.pdf"), pdf("b.pdf")]);
    await userEvent.click(screen.getByRole("button", { name: /Split PDF/ }));
    expect(heading()).toBe("Split PDF");

    await userEvent.click(screen.getByRole("button", { name: "← Back" }));
    expect(screen.getByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();

    await userEvent.upload(screen.getByTestId("file-chooser"), [pdf("c.pdf")]);
    expect(heading()).toBe("Convert Files");
    expect(screen.getByText("1 file selected")).toBeInTheDocument();
  });
});

describe("ToolPickerDialog", () => {
  it("lists ten image tools, seven marked New, and ignores clicks on the overlay", async () => {
    const onClose = vi.fn();
    render(<ToolPickerDialog open kind="image" onClose={onClose} onSelect={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "Select Operation" });
    expect(within(dialog).getByText("Choose what you'd like to do with your image file")).toBeInTheDocument();
    expect(dialog.querySelectorAll(".tool-card")).toHaveLength(10);
    expect(within(dialog).getAllByText("New")).toHaveLength(7);
    await userEvent.click(screen.getByTestId("picker-overlay"));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("lists six PDF tools with two New pills and calls select before close", async () => {
    const order: string[] = [];
    render(
      <ToolPickerDialog
        open
        kind="pdf"
        onClose={() => order.push("close")}
        onSelect={(id) => order.push(`select ${id}`)}
      />,
    );
    expect(screen.getByText("Choose what you'd like to do with your pdf file")).toBeInTheDocument();
    expect(screen.getAllByText("New")).toHaveLength(2);
    await userEvent.click(screen.getByRole("button", { name: /Remove Password/ }));
    expect(order).toEqual(["select pdf-password-remover", "close"]);
  });

  it("says so when a kind has no tools", () => {
    render(<ToolPickerDialog open kind={"video" as never} onClose={() => {}} onSelect={() => {}} />);
    expect(screen.getByText("No tools available for this file type")).toBeInTheDocument();
  });

  it("draws nothing while closed", () => {
    const { container } = render(<ToolPickerDialog open={false} kind="pdf" onClose={() => {}} onSelect={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });
});
