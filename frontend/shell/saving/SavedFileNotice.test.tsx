import { act, fireEvent, render, screen } from "@testing-library/react";
import { SavedFileNotice } from "./SavedFileNotice";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("SavedFileNotice", () => {
  it("names the file and closes itself 5000 ms after appearing, after a 300 ms fade", () => {
    const onClose = vi.fn();
    render(<SavedFileNotice fileName="photo-resized.webp" visible onClose={onClose} />);
    expect(screen.getByText("File Saved Successfully")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent(
      "photo-resized.webp has been saved to your Downloads folder.",
    );

    advance(4999);
    expect(screen.getByRole("status")).not.toHaveClass("saved-notice--leaving");
    advance(1);
    expect(screen.getByRole("status")).toHaveClass("saved-notice--leaving");
    advance(299);
    expect(onClose).not.toHaveBeenCalled();
    advance(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("fades out at once from the close button", () => {
    const onClose = vi.fn();
    render(<SavedFileNotice fileName="a.png" visible onClose={onClose} duration={60000} />);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByRole("status")).toHaveClass("saved-notice--leaving");
    advance(300);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("cancels its timer when the flag is cleared first, and restarts it when set again", () => {
    const onClose = vi.fn();
    const { rerender } = render(<SavedFileNotice fileName="a.png" visible onClose={onClose} />);
    advance(3000);
    rerender(<SavedFileNotice fileName="a.png" visible={false} onClose={onClose} />);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(vi.getTimerCount()).toBe(0);

    rerender(<SavedFileNotice fileName="a.png" visible onClose={onClose} />);
    advance(4000);
    expect(onClose).not.toHaveBeenCalled();
    advance(1000);
    advance(300);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("honours a custom duration", () => {
    const onClose = vi.fn();
    render(<SavedFileNotice fileName="a.png" visible onClose={onClose} duration={1000} />);
    advance(1000);
    advance(300);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("counts the files of a save made together, and names the folder where known", () => {
    render(<SavedFileNotice fileName="c.webp" savedCount={6} folder="/home/u/Downloads" visible onClose={() => {}} />);
    expect(screen.getByText("Files Saved Successfully")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("6 files saved to Downloads (/home/u/Downloads).");
    expect(screen.queryByText(/c\.webp/)).not.toBeInTheDocument();
  });

  it("names one file with the folder where known", () => {
    render(<SavedFileNotice fileName="a.png" folder="/home/u/Downloads" visible onClose={() => {}} />);
    expect(screen.getByRole("status")).toHaveTextContent("a.png has been saved to your Downloads folder (/home/u/Downloads).");
  });

  it.each([
    ["IMG_2024 (5).jpeg", ["IMG_", "2024 (5).", "jpeg"]],
    ["My_Photo__1_-resized.jpeg", ["My_", "Photo_", "_", "1_", "-", "resized.", "jpeg"]],
    ["scan", ["scan"]],
  ])("lets %s break only after its separators and blanks", (name, pieces) => {
    render(<SavedFileNotice fileName={name} visible onClose={() => {}} />);
    const shown = document.querySelector(".saved-notice__name")!;
    expect(shown.textContent).toBe(name);
    expect([...shown.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent)).toEqual(pieces);
    expect(shown.querySelectorAll("wbr")).toHaveLength(pieces.length - 1);
  });
});
