import { fireEvent, render, screen } from "@testing-library/react";
import { fakeHost, startupCommands } from "../testing/fakeHost";

vi.mock("./ipc", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./ipc")>();
  return { ...actual, invoke: vi.fn(), listen: vi.fn(), isDesktopShell: vi.fn(() => false) };
});

// Every case is a fresh page load.
async function freshPage() {
  vi.resetModules();
  const ipc = await import("./ipc");
  const { AppRoot } = await import("./AppRoot");
  return { ipc, AppRoot };
}

beforeEach(() => {
  window.localStorage.clear();
  window.history.replaceState(null, "", "/");
});

describe("AppRoot", () => {
  it("goes straight to the intake screen outside the desktop host, sending nothing", async () => {
    const { ipc, AppRoot } = await freshPage();
    render(<AppRoot />);
    expect(await screen.findByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();
    expect(ipc.invoke).not.toHaveBeenCalled();
    expect(ipc.listen).not.toHaveBeenCalled();
  });

  it("shows the status screen until start-up is done, then the intake screen", async () => {
    const { ipc, AppRoot } = await freshPage();
    const host = fakeHost(ipc, startupCommands);
    let answerCheck: () => void = () => {};
    host.handlers["plugin:updater|check"] = () =>
      new Promise((_, reject) => (answerCheck = () => reject(new Error("error sending request for url (x)"))));
    render(<AppRoot />);
    expect(await screen.findByText("Checking for updates")).toBeInTheDocument();
    answerCheck();
    expect(await screen.findByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();
    expect(host.commands()).toContain("plugin:processing|prepare");
    expect(host.commands().indexOf("plugin:processing|prepare")).toBeGreaterThan(
      host.commands().indexOf("plugin:deep-link|get_current"),
    );
  });

  it("shows a failed update with Continue, then the intake screen with the error still visible", async () => {
    const { ipc, AppRoot } = await freshPage();
    const host = fakeHost(ipc, startupCommands);
    const text = "the platform `linux-x86_64` was not found on the response `platforms` object";
    host.handlers["plugin:updater|check"] = () => {
      throw new Error(text);
    };
    render(<AppRoot />);
    expect(await screen.findByText(`Error: ${text}`)).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Welcome to Tarnwick" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(await screen.findByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(`Error: ${text}`);
  });

  it("shows only the error text when another start-up step fails", async () => {
    const { ipc, AppRoot } = await freshPage();
    const host = fakeHost(ipc, startupCommands);
    host.handlers["plugin:deep-link|get_current"] = () => {
      throw new Error("deep links are unavailable");
    };
    const { container } = render(<AppRoot />);
    expect(await screen.findByText("Error: deep links are unavailable")).toBeInTheDocument();
    expect(container.querySelectorAll("button")).toHaveLength(0);
  });

  it("ignores a deep link to a path without a page and shows the intake screen", async () => {
    const { ipc, AppRoot } = await freshPage();
    const host = fakeHost(ipc, startupCommands);
    host.handlers["plugin:deep-link|get_current"] = () => ["app-k4pz8wq2mx7r1bte://localhost/settings"];
    render(<AppRoot />);
    expect(await screen.findByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();
    expect(window.location.pathname).toBe("/");
    expect(screen.queryByText(/No page at/)).toBeNull();
  });

  it("opens the index page for a deep link to the root with a query", async () => {
    const { ipc, AppRoot } = await freshPage();
    const host = fakeHost(ipc, startupCommands);
    host.handlers["plugin:deep-link|get_current"] = () => ["app-k4pz8wq2mx7r1bte://localhost/?ref=mail"];
    render(<AppRoot />);
    expect(await screen.findByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();
    expect(window.location.search).toBe("?ref=mail");
    expect(host.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(1);
  });

  it("still starts when the worker cannot be prepared", async () => {
    const { ipc, AppRoot } = await freshPage();
    const host = fakeHost(ipc, startupCommands);
    host.handlers["plugin:processing|prepare"] = () => {
      throw new Error("worker missing");
    };
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<AppRoot />);
    expect(await screen.findByRole("heading", { name: "Welcome to Tarnwick" })).toBeInTheDocument();
    expect(log).toHaveBeenCalledWith("Failed to prepare the PDF renderer:", expect.any(Error));
    log.mockRestore();
  });
});
