import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { IntakeScreen } from "./IntakeScreen";
import { TICKER_LABELS } from "./FormatPairTicker";
import { recordAlerts } from "../../testing/fakeHost";

const png = () => new File(["p"], "photo.png", { type: "image/png" });
const pdf = (name = "doc.pdf") => new File(["%PDF"], name, { type: "application/pdf" });
const text = () => new File(["t"], "notes.txt", { type: "text/plain" });

function renderIntake() {
  const onFilesSelected = vi.fn();
  const alert = recordAlerts();
  const view = render(<IntakeScreen onFilesSelected={onFilesSelected} />);
  return { onFilesSelected, alert, ...view };
}

function drop(files: File[]) {
  fireEvent.drop(screen.getByTestId("drop-zone"), { dataTransfer: { files, types: ["Files"] } });
}

afterEach(() => vi.restoreAllMocks());

describe("IntakeScreen", () => {
  it("shows the heading, the drop zone and the chips", () => {
    renderIntake();
    expect(screen.getByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();
    expect(
      screen.getByText("Drop your file to get started with powerful file manipulation tools"),
    ).toBeInTheDocument();
    expect(screen.getByText("Drop your files here")).toBeInTheDocument();
    expect(screen.getByText("or click to select from your computer")).toBeInTheDocument();
    for (const chip of ["Convert & Compress", "Image Tools", "PDF Tools"]) {
      expect(screen.getByText(chip)).toBeInTheDocument();
    }
  });

  it("hands chosen files on in chooser order, with their kind", async () => {
    const { onFilesSelected } = renderIntake();
    const chooser = screen.getByTestId("file-chooser") as HTMLInputElement;
    expect(chooser).toHaveAttribute("accept", "image/*,.pdf,.svg");
    expect(chooser.multiple).toBe(true);
    const files = [pdf("b.pdf"), pdf("a.pdf"), pdf("c.pdf")];
    await userEvent.upload(chooser, files);
    expect(onFilesSelected).toHaveBeenCalledTimes(1);
    expect(onFilesSelected).toHaveBeenCalledWith(files, "pdf");
  });

  it("opens the chooser from the button", async () => {
    renderIntake();
    const click = vi.spyOn(screen.getByTestId("file-chooser") as HTMLInputElement, "click");
    await userEvent.click(screen.getByRole("button", { name: "Select Files" }));
    expect(click).toHaveBeenCalledTimes(1);
  });

  it("accepts a drop, suppressing the default handling", () => {
    const { onFilesSelected } = renderIntake();
    const file = png();
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.assign(event, { dataTransfer: { files: [file], types: ["Files"] } });
    const bubbled = vi.fn();
    document.body.addEventListener("drop", bubbled);
    screen.getByTestId("drop-zone").dispatchEvent(event);
    document.body.removeEventListener("drop", bubbled);
    expect(event.defaultPrevented).toBe(true);
    expect(bubbled).not.toHaveBeenCalled();
    expect(onFilesSelected).toHaveBeenCalledWith([file], "image");
  });

  it.each([
    ["a PNG then a text file", () => [png(), text()], "Please select files of the same type (all images or all PDFs)"],
    ["a text file then a PNG", () => [text(), png()], "Please select image files or PDF files"],
    ["a PNG with a PDF", () => [png(), pdf()], "Please select files of the same type (all images or all PDFs)"],
  ])("refuses %s with its alert", (_label, files, message) => {
    const { onFilesSelected, alert } = renderIntake();
    drop(files());
    expect(alert).toEqual([message]);
    expect(onFilesSelected).not.toHaveBeenCalled();
  });

  it("does nothing for a drop without files", () => {
    const { onFilesSelected, alert } = renderIntake();
    drop([]);
    expect(alert).toEqual([]);
    expect(onFilesSelected).not.toHaveBeenCalled();
  });

  it("marks the zone while something is dragged over it", () => {
    renderIntake();
    const zone = screen.getByTestId("drop-zone");
    const button = screen.getByRole("button", { name: "Select Files" });
    fireEvent.dragEnter(zone);
    fireEvent.dragOver(zone);
    expect(zone).toHaveClass("drop-zone--active");
    // Onto the button: enter there, then leave the zone itself.
    fireEvent.dragEnter(button);
    fireEvent.dragLeave(zone);
    expect(zone).toHaveClass("drop-zone--active");
    fireEvent.dragLeave(button);
    expect(zone).not.toHaveClass("drop-zone--active");
    fireEvent.dragEnter(zone);
    drop([]);
    expect(zone).not.toHaveClass("drop-zone--active");
  });
});

describe("FormatPairTicker", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const slots = () => [screen.getByTestId("ticker-left"), screen.getByTestId("ticker-right")];
  const labels = new Set(TICKER_LABELS.map((label) => `.${label.toLowerCase()}`));

  it("draws 300 ms after appearing, then every 3000 ms from the appearance", () => {
    renderIntake();
    const [left, right] = slots();
    expect(left.textContent).toBe(".");
    expect(left).toHaveClass("ticker__slot--hidden");

    act(() => vi.advanceTimersByTime(299));
    expect(left.textContent).toBe(".");
    act(() => vi.advanceTimersByTime(1));
    expect(labels.has(left.textContent!)).toBe(true);
    expect(left).not.toHaveClass("ticker__slot--hidden");

    act(() => vi.advanceTimersByTime(2700));
    expect(left).toHaveClass("ticker__slot--hidden");
    expect(right).toHaveClass("ticker__slot--hidden");
    act(() => vi.advanceTimersByTime(300));
    expect(left).not.toHaveClass("ticker__slot--hidden");
  });

  it("never shows the same label on both sides", () => {
    // Force the first right-hand draw to repeat the left one.
    const random = vi.spyOn(Math, "random");
    random.mockReturnValueOnce(0.05).mockReturnValueOnce(0.05).mockReturnValueOnce(0.95);
    renderIntake();
    act(() => vi.advanceTimersByTime(300));
    const [left, right] = slots();
    expect([left.textContent, right.textContent]).toEqual([".png", ".pdf"]);
    random.mockRestore();
    for (let i = 0; i < 50; i++) {
      act(() => vi.advanceTimersByTime(3000));
      expect(left.textContent).not.toBe(right.textContent);
    }
  });

  it("cancels its timers when the screen goes away", () => {
    const { unmount } = renderIntake();
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
