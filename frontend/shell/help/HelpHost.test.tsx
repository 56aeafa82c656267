import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeHostForEachTest } from "../../testing/fakeHost";
import { HelpButtons } from "./HelpButtons";
import { HelpHost } from "./HelpHost";
import { parseLibraries } from "./aboutInfo";
import { closeHelp } from "./helpDialogs";

vi.mock("../ipc", async (original) => ({ ...(await original<object>()), invoke: vi.fn() }));
const ipc = await import("../ipc");

fakeHostForEachTest(ipc, (host) => {
  host.handlers["plugin:app|version"] = () => "2.0.6";
  host.handlers["plugin:app|shell_version"] = () => "2.50.6";
});

beforeEach(() => vi.stubEnv("VITE_TARNWICK_LIBRARIES", "ImageMagick 6.9.11, qpdf 11.3.0, Poppler 22.12.0"));
afterEach(() => {
  vi.unstubAllEnvs();
  act(() => closeHelp());
});

function page() {
  render(
    <>
      <button type="button">Somewhere</button>
      <HelpButtons />
      <HelpHost />
    </>,
  );
  screen.getByRole("button", { name: "Somewhere" }).focus();
}

describe("help", () => {
  it.each([
    ["F1", "{F1}"],
    ["Ctrl+?", "{Control>}{Shift>}?{/Shift}{/Control}"],
  ])("%s opens the keyboard overview from anywhere; Escape closes it and focus returns", async (_name, keys) => {
    const user = userEvent.setup();
    page();
    await user.keyboard(keys);
    const dialog = screen.getByRole("dialog", { name: "Keyboard Keys" });
    expect(within(dialog).getByText("Show this overview of the keys")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Close" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Somewhere" })).toHaveFocus();
  });

  it("leaves the keys to another dialog that is open", async () => {
    const user = userEvent.setup();
    render(
      <>
        <div role="dialog" aria-modal="true" aria-label="Select Operation" />
        <HelpHost />
      </>,
    );
    await user.keyboard("{F1}");
    expect(screen.queryByRole("dialog", { name: "Keyboard Keys" })).toBeNull();
  });

  it("About names the host's version, the licence and the libraries, and leads back to the keys", async () => {
    const user = userEvent.setup();
    page();
    await user.click(screen.getByRole("button", { name: "About" }));
    const dialog = screen.getByRole("dialog", { name: "Tarnwick" });
    expect(await within(dialog).findByText("Version 2.0.6")).toBeInTheDocument();
    expect(within(dialog).getByText(/MIT License/)).toBeInTheDocument();
    const libraries = within(dialog)
      .getAllByRole("listitem")
      .map((item) => item.textContent);
    expect(libraries).toEqual(
      expect.arrayContaining(["ImageMagick6.9.11", "qpdf11.3.0", "Poppler22.12.0", "WebKitGTK2.50.6"]),
    );
    expect(libraries.some((text) => text?.startsWith("React"))).toBe(true);
    await user.click(within(dialog).getByRole("button", { name: "Keyboard keys" }));
    expect(screen.getByRole("dialog", { name: "Keyboard Keys" })).toBeInTheDocument();
  });

  it("reads the build's library list, skipping entries without a version", () => {
    expect(parseLibraries("ImageMagick 6.9.11, GTK 3.24.38,  , nameonly, libjpeg-turbo 2.1.5")).toEqual([
      { name: "ImageMagick", version: "6.9.11" },
      { name: "GTK", version: "3.24.38" },
      { name: "libjpeg-turbo", version: "2.1.5" },
    ]);
    expect(parseLibraries(undefined)).toEqual([]);
  });
});
