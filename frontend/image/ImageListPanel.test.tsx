import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { ImageListPanel } from "./ImageListPanel";

const file = (name: string, type: string, size = 10) => new File([new Uint8Array(size)], name, { type });

function Owner({ initial }: { initial: File[] }) {
  const [images, setImages] = useState(initial);
  return <ImageListPanel labelPrefix="Images to Process (" images={images} onChange={setImages} />;
}

const rows = () =>
  screen.queryAllByRole("listitem").map((row) => within(row).getByTitle(/./).textContent);
// The chooser's accept filter is only a hint to the platform; the panel filters itself.
const user = () => userEvent.setup({ applyAccept: false });

describe("ImageListPanel", () => {
  it("lists each file with its number, name and size under the counted label", () => {
    render(<Owner initial={[file("a.png", "image/png", 2464153), file("b.jpg", "image/jpeg", 1)]} />);
    expect(screen.getByText("Images to Process (2)")).toBeInTheDocument();
    expect(rows()).toEqual(["1. a.png", "2. b.jpg"]);
    expect(screen.getByText("2.35 MB")).toBeInTheDocument();
    expect(screen.getByText("1 Bytes")).toBeInTheDocument();
  });

  it("appends only the chosen image files, in order, duplicates included", async () => {
    const first = file("a.png", "image/png");
    render(<Owner initial={[first]} />);
    await user().upload(screen.getByTestId("image-list-chooser"), [
      file("notes.txt", "text/plain"),
      file("c.webp", "image/webp"),
      file("doc.pdf", "application/pdf"),
      first,
      file("d.svg", "image/svg+xml"),
    ]);
    expect(rows()).toEqual(["1. a.png", "2. c.webp", "3. a.png", "4. d.svg"]);
    expect(screen.getByText("Images to Process (4)")).toBeInTheDocument();
  });

  it("leaves the list alone when nothing chosen is an image", async () => {
    render(<Owner initial={[file("a.png", "image/png")]} />);
    await user().upload(screen.getByTestId("image-list-chooser"), [file("x.txt", "text/plain")]);
    expect(rows()).toEqual(["1. a.png"]);
  });

  it("removes the row at its position, even among duplicates, down to the empty list", async () => {
    const a = file("a.png", "image/png");
    render(<Owner initial={[a, file("b.png", "image/png"), a]} />);
    const removeButtons = () => screen.getAllByRole("button", { name: /^Remove / });
    await userEvent.click(removeButtons()[1]);
    expect(rows()).toEqual(["1. a.png", "2. a.png"]);
    await userEvent.click(removeButtons()[0]);
    await userEvent.click(removeButtons()[0]);
    expect(rows()).toEqual([]);
    expect(screen.getByText("No images selected")).toBeInTheDocument();
    expect(screen.getByText("Images to Process (0)")).toBeInTheDocument();
  });

  it("opens a multiple image chooser from Add More Images", async () => {
    render(<Owner initial={[]} />);
    const chooser = screen.getByTestId("image-list-chooser") as HTMLInputElement;
    const opened = vi.fn();
    chooser.addEventListener("click", opened);
    await userEvent.click(screen.getByRole("button", { name: "Add More Images" }));
    expect(opened).toHaveBeenCalled();
    expect(chooser).toHaveAttribute("accept", "image/*");
    expect(chooser.multiple).toBe(true);
  });
});
