import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { imageHostForEachTest, testImage } from "../testing/imageHost";
import { filterChain, FiltersTool } from "./FiltersTool";

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../shell/ipc", async (original) => ({ ...(await original<object>()), invoke: host.invoke }));

const fake = imageHostForEachTest(host);

const slider = (label: string) => screen.getByLabelText(label);
const apply = () => screen.getByRole("button", { name: /Apply & Download|Processing/ });

async function openTool() {
  render(<FiltersTool file={testImage("beach.jpg", "image/jpeg", { width: 800, height: 600 })} />);
  return screen.findByAltText("Preview");
}

describe("FiltersTool", () => {
  test("the chain lists the four functions in order with whole numbers", () => {
    expect(filterChain({ brightness: 100, contrast: 100, saturation: 100, hueRotate: 0 })).toBe(
      "brightness(100%) contrast(100%) saturate(100%) hue-rotate(0deg)",
    );
    expect(filterChain({ brightness: 0, contrast: 200, saturation: 30, hueRotate: 360 })).toBe(
      "brightness(0%) contrast(200%) saturate(30%) hue-rotate(360deg)",
    );
  });

  test("sliders show their values and drive the preview; apply is enabled only when changed", async () => {
    const preview = await openTool();
    expect(apply()).toBeDisabled();
    expect(screen.getByText("0°")).toBeInTheDocument();
    expect(screen.getAllByText("100%")).toHaveLength(3);

    fireEvent.change(slider("Saturation"), { target: { value: "30" } });
    fireEvent.change(slider("Hue Rotate"), { target: { value: "360" } });
    expect(screen.getByText("30%")).toBeInTheDocument();
    expect(screen.getByText("360°")).toBeInTheDocument();
    expect(preview.style.filter).toBe("brightness(100%) contrast(100%) saturate(30%) hue-rotate(360deg)");
    expect(apply()).toBeEnabled();

    fireEvent.change(slider("Saturation"), { target: { value: "100" } });
    expect(apply()).toBeEnabled(); // hue 360 still counts as a change
    fireEvent.change(slider("Hue Rotate"), { target: { value: "0" } });
    expect(apply()).toBeDisabled();

    fireEvent.change(slider("Brightness"), { target: { value: "0" } });
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(apply()).toBeDisabled();
    expect(preview.style.filter).toBe("brightness(100%) contrast(100%) saturate(100%) hue-rotate(0deg)");
  });

  test("applying sends the four values with the original file and saves the host's output", async () => {
    await openTool();
    fireEvent.change(slider("Brightness"), { target: { value: "0" } });
    fireEvent.change(slider("Contrast"), { target: { value: "150" } });
    fireEvent.click(apply());
    await waitFor(() => expect(fake.saved).toHaveLength(1));
    const [call] = fake.callsOf("plugin:raster|filter");
    expect(call.args).toEqual({ brightness: 0, contrast: 150, saturation: 100, hueRotate: 0, save: true });
    expect(call.fileNames[0]).toBe("beach.jpg");
    expect(fake.saved).toEqual([{ id: "out-1", name: "beach-filtered.jpg" }]);
  });

  test("a failure is logged as Filter error: and the settings stay", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await openTool();
    fake.handlers["plugin:raster|filter"] = () => {
      throw new Error("The encoder produced no data");
    };
    fireEvent.change(slider("Contrast"), { target: { value: "0" } });
    fireEvent.click(apply());
    expect(await screen.findByRole("alert")).toHaveTextContent("The encoder produced no data");
    expect(log).toHaveBeenCalledWith("Filter error:", expect.any(Error));
    expect(screen.getByText("0%")).toBeInTheDocument();
    expect(apply()).toBeEnabled();
  });
});
