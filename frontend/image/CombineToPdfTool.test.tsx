import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { invoke } from "../shell/ipc";
import { CombineToPdfTool } from "./CombineToPdfTool";
import { fakeHost, hostOutput, recordAlerts, type FakeHost } from "../testing/fakeHost";

vi.mock("../shell/ipc", async (original) => ({ ...(await original()), invoke: vi.fn() }));

const image = (name: string, type = "image/png") => new File([new Uint8Array(8)], name, { type });

let host: FakeHost;
let alerts: string[];

beforeEach(() => {
  host = fakeHost({ invoke });
  host.handlers["plugin:pdf|combine_images"] = ({ files }) => ({
    result: { pageCount: files.length },
    outputs: [hostOutput(`${files[0].name.replace(/\.[^.]*$/, "")}-combined.pdf`, "application/pdf")],
  });
  alerts = recordAlerts();
});

afterEach(() => vi.restoreAllMocks());

const combineButton = () => screen.getByRole("button", { name: /Combine to PDF|Combining/ });
const user = () => userEvent.setup({ applyAccept: false });

describe("CombineToPdfTool", () => {
  it("combines the chosen and the added images in order with the chosen orientation", async () => {
    render(<CombineToPdfTool files={[image("holiday.png"), image("b.jpg", "image/jpeg")]} />);
    expect(screen.getByText("Images to Combine (2)")).toBeInTheDocument();
    await user().upload(screen.getByTestId("image-list-chooser"), [image("c.webp", "image/webp")]);
    expect(screen.getByRole("button", { name: "Portrait" })).toHaveAttribute("aria-pressed", "true");
    await user().click(screen.getByRole("button", { name: "Landscape" }));
    expect(screen.getByRole("button", { name: "Landscape" })).toHaveAttribute("aria-pressed", "true");
    await user().click(combineButton());
    await waitFor(() => expect(host.savedNames()).toEqual(["holiday-combined.pdf"]));
    // Besides the frame counts of the note, one call builds the PDF.
    expect(host.processing().filter((call) => call.command !== "plugin:imaging|probe")).toEqual([
      {
        command: "plugin:pdf|combine_images",
        args: { orientation: "landscape" },
        fileNames: ["holiday.png", "b.jpg", "c.webp"],
      },
    ]);
    expect(combineButton()).toHaveTextContent("Combine to PDF");
  });

  it("names the PDF after the new first image once the first row is removed", async () => {
    render(<CombineToPdfTool files={[image("first.png")]} />);
    await user().upload(screen.getByTestId("image-list-chooser"), [image("second.png")]);
    await user().click(screen.getByRole("button", { name: "Remove first.png" }));
    await user().click(combineButton());
    await waitFor(() => expect(host.savedNames()).toEqual(["second-combined.pdf"]));
  });

  it("is disabled with an empty list", async () => {
    render(<CombineToPdfTool files={[image("a.png")]} />);
    await user().click(screen.getByRole("button", { name: "Remove a.png" }));
    expect(screen.getByText("No images selected")).toBeInTheDocument();
    expect(combineButton()).toBeDisabled();
  });

  it("shows Combining... while the host builds the PDF", async () => {
    let finish: () => void = () => {};
    host.handlers["plugin:pdf|combine_images"] = () =>
      new Promise((resolve) => {
        finish = () => resolve({ result: {}, outputs: [hostOutput("a-combined.pdf", "application/pdf")] });
      });
    render(<CombineToPdfTool files={[image("a.png")]} />);
    await user().click(combineButton());
    await waitFor(() => expect(combineButton()).toHaveTextContent("Combining..."));
    expect(combineButton()).toBeDisabled();
    await act(async () => finish());
    await waitFor(() => expect(combineButton()).toBeEnabled());
  });

  it("reports a failure, saves nothing and keeps list and orientation", async () => {
    const failure = new Error("Image 1 (scan.tiff) cannot be placed in a PDF");
    host.handlers["plugin:pdf|combine_images"] = () => {
      throw failure;
    };
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<CombineToPdfTool files={[image("scan.tiff", "image/tiff")]} />);
    await user().click(screen.getByRole("button", { name: "Landscape" }));
    await user().click(combineButton());
    await waitFor(() =>
      expect(alerts).toEqual([
        "Failed to combine images.\n\nImage 1 (scan.tiff) cannot be placed in a PDF.",
      ]),
    );
    expect(logged).toHaveBeenCalledWith("Failed to combine images:", failure);
    expect(host.savedNames()).toEqual([]);
    expect(screen.getByText("Images to Combine (1)")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Landscape" })).toHaveAttribute("aria-pressed", "true");
    expect(combineButton()).toBeEnabled();
  });
});
