import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { onTestFinished } from "vitest";
import { fakeHostForEachTest, hostOutput } from "../../testing/fakeHost";
import { SavedNoticeHost } from "./SavedNoticeHost";
import { saveOutput } from "./saveOutput";
import { forgetDownloadsFolder } from "./revealSavedFile";
import { savingTogether, setNoticeSlot } from "./savedNotices";
import { recordAlerts } from "../../testing/fakeHost";

const ipc = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../ipc", async (original) => ({ ...(await original<object>()), invoke: ipc.invoke }));

const host = fakeHostForEachTest(ipc, () => forgetDownloadsFolder());

function inDesktopShell(): void {
  window.isDesktopShell = true;
  onTestFinished(() => void delete window.isDesktopShell);
}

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

  it("announces saves made together once, counting them, and reveals them all in one call", async () => {
    inDesktopShell();
    host.handlers["plugin:opener|reveal_item_in_dir"] = () => null;
    host.handlers["plugin:path|resolve_directory"] = () => "/home/u/Downloads";
    render(<SavedNoticeHost />);
    await savingTogether(async () => {
      for (const name of ["a.webp", "b.webp", "c.webp"]) {
        await saveOutput(hostOutput(name, "image/webp"));
        expect(screen.queryByRole("status")).not.toBeInTheDocument();
      }
    });
    await waitFor(() =>
      expect(screen.getByRole("status")).toHaveTextContent("3 files saved to Downloads (/home/u/Downloads)."),
    );
    fireEvent.click(screen.getByRole("button", { name: "Show in Folder" }));
    await waitFor(() =>
      expect(host.callsOf("plugin:opener|reveal_item_in_dir").map((c) => c.args)).toEqual([
        { names: ["a.webp", "b.webp", "c.webp"] },
      ]),
    );
  });

  it("names the files saved before a run together failed part way", async () => {
    render(<SavedNoticeHost />);
    await expect(
      savingTogether(async () => {
        await saveOutput(hostOutput("a.webp", "image/webp"));
        throw new Error("c.png: improper image header");
      }),
    ).rejects.toThrow("improper image header");
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("a.webp has been saved"));
  });

  it("tells where the file is when nothing can show it", async () => {
    inDesktopShell();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const alerts = recordAlerts();
    host.handlers["plugin:opener|reveal_item_in_dir"] = () => {
      throw new Error("Saved in /tmp/u/Downloads");
    };
    render(<SavedNoticeHost />);
    await saveOutput(hostOutput("scan.png", "image/png"));
    fireEvent.click(await screen.findByRole("button", { name: "Show in Folder" }));
    await waitFor(() => expect(alerts).toEqual(["Saved in /tmp/u/Downloads."]));
  });

  it("is drawn in the slot the workspace offers while there is one", async () => {
    const slot = document.createElement("div");
    document.body.append(slot);
    act(() => setNoticeSlot(slot));
    onTestFinished(() => {
      setNoticeSlot(null);
      slot.remove();
    });
    render(<SavedNoticeHost />);
    await saveOutput(hostOutput("scan.png", "image/png"));
    await waitFor(() => expect(slot.querySelector("[role=status]")).toHaveTextContent("scan.png has been saved"));
  });
});
