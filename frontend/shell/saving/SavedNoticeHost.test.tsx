import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { fakeHostForEachTest, hostOutput } from "../../testing/fakeHost";
import { SavedNoticeHost } from "./SavedNoticeHost";
import { saveOutput } from "./saveOutput";

const ipc = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../ipc", async (original) => ({ ...(await original<object>()), invoke: ipc.invoke }));

const host = fakeHostForEachTest(ipc);

describe("SavedNoticeHost", () => {
  it("names the file the host wrote, and the latest of several saves", async () => {
    render(<SavedNoticeHost />);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    host.onSave = (name) => name.replace(".", " (1).");
    await saveOutput(hostOutput("photo-90°.png", "image/png"));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("photo-90° (1).png has been saved"));
    await saveOutput(hostOutput("report-unlocked.pdf"));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("report-unlocked (1).pdf"));
  });

  it("offers Show in Folder in the desktop shell, naming the saved file to the host", async () => {
    window.isDesktopShell = true;
    try {
      host.handlers["plugin:opener|reveal_item_in_dir"] = () => null;
      render(<SavedNoticeHost />);
      host.onSave = () => "scan (2).png";
      await saveOutput(hostOutput("scan.png", "image/png"));
      fireEvent.click(await screen.findByRole("button", { name: "Show in Folder" }));
      await waitFor(() => expect(host.callsOf("plugin:opener|reveal_item_in_dir")[0]?.args).toEqual({ name: "scan (2).png" }));
    } finally {
      delete window.isDesktopShell;
    }
  });

  it("stays hidden when the save fails", async () => {
    render(<SavedNoticeHost />);
    host.onSave = () => {
      throw new Error("No space left on device");
    };
    await expect(saveOutput(hostOutput("merged.pdf"))).rejects.toThrow("No space left on device");
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });
});
