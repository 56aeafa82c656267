import { act, render, screen } from "@testing-library/react";
import type { Channel } from "../ipc";
import { fakeHost, startupCommands } from "../../testing/fakeHost";
import type { DownloadEvent } from "./runStartupSequence";

vi.mock("../ipc", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../ipc")>();
  return { ...actual, invoke: vi.fn(), listen: vi.fn(), isDesktopShell: vi.fn(() => false) };
});

const DEEP_LINK_KEY = "k4pz8wq2mx7r1bte/hollowmere-deep-link";
const OWN = "app-k4pz8wq2mx7r1bte://localhost";

// Every case is a fresh page load: new module state, new notification names.
async function freshPage() {
  vi.resetModules();
  const ipc = await import("../ipc");
  const host = fakeHost(ipc, startupCommands);
  const notifications = await import("./notifications");
  const step = await import("./runStartupStep");
  const status = await import("./startupStatus");
  const screenModule = await import("./StartupStatusScreen");
  const seen: string[] = [];
  status.subscribeStartupStatus(() => seen.push(status.getStartupStatus()?.status ?? "absent"));
  notifications.notifyReady();
  return { host, step, status, seen, StartupStatusScreen: screenModule.StartupStatusScreen };
}

beforeEach(() => {
  window.localStorage.clear();
  window.history.replaceState(null, "", "/");
});

describe("start-up sequence", () => {
  it("treats a check without network as no update and ends initialised", async () => {
    const { host, step, seen } = await freshPage();
    host.handlers["plugin:updater|check"] = () => {
      throw new Error("error sending request for url (https://updates.example/v1/updater/x)");
    };
    await expect(step.runStartupStep()).resolves.toEqual({});
    expect(seen).toEqual(["initializing", "checking-for-updates", "initializing", "initialized"]);
    expect(host.commands()).toEqual([
      "plugin:window|set_focus",
      "plugin:updater|check",
      "plugin:event|listen",
      "plugin:deep-link|get_current",
    ]);
    expect(host.calls[0].args).toEqual({ label: "main" });
    expect(host.calls[2].args).toEqual({ event: "deep-link://new-url" });
  });

  it("also accepts the no-network text when the host rejects with a bare string", async () => {
    const { host, step, seen } = await freshPage();
    host.handlers["plugin:updater|check"] = () => {
      throw "error sending request for url (https://x)";
    };
    await step.runStartupStep();
    expect(seen.at(-1)).toBe("initialized");
  });

  it("keeps any other check error for the root and still starts, checking once", async () => {
    const { host, step, status } = await freshPage();
    host.handlers["plugin:updater|check"] = () => {
      throw new Error("Could not fetch a valid release JSON from the remote");
    };
    const first = step.runStartupStep();
    const second = step.runStartupStep();
    await expect(first).resolves.toEqual({});
    await expect(second).resolves.toEqual({});
    const { updateFailure } = await import("./updateFailure");
    expect(String(updateFailure()?.error)).toContain("Could not fetch a valid release JSON from the remote");
    expect(status.getStartupStatus()).toEqual({ status: "initialized" });
    expect(host.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(1);
  });

  it("a focus failure still fails every waiting step", async () => {
    const { host, step } = await freshPage();
    host.handlers["plugin:window|set_focus"] = () => {
      throw new Error("window not found");
    };
    await expect(step.runStartupStep()).rejects.toThrow("window not found");
    await expect(step.runStartupStep()).rejects.toThrow("window not found");
  });

  it("sends one update check when two start-up steps race", async () => {
    const { host, step } = await freshPage();
    const results = await Promise.all([step.runStartupStep(), step.runStartupStep()]);
    expect(results).toEqual([{}, {}]);
    expect(host.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(1);
    // Later navigations reuse the result.
    await expect(step.runStartupStep()).resolves.toEqual({});
    expect(host.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(1);
  });
});

describe("update download", () => {
  async function startDownload() {
    const page = await freshPage();
    let channel: Channel<DownloadEvent> | undefined;
    let finishInstall: () => void = () => {};
    page.host.handlers["plugin:updater|check"] = () => ({ rid: 7, currentVersion: "2.0.6", version: "2.0.7" });
    page.host.handlers["plugin:updater|download_and_install"] = ({ args }) => {
      channel = args.onEvent as Channel<DownloadEvent>;
      return new Promise<null>((resolve) => (finishInstall = () => resolve(null)));
    };
    page.host.handlers["plugin:process|restart"] = () => new Promise(() => {});
    render(<page.StartupStatusScreen />);
    await act(async () => {
      void page.step.runStartupStep();
      await vi.waitFor(() => expect(channel).toBeDefined());
    });
    const send = (message: DownloadEvent) => act(() => channel!.onmessage(message));
    return { ...page, send, finishInstall: () => act(async () => finishInstall()) };
  }

  it("shows the sizes of each chunk, then relaunches with the deep link carried over", async () => {
    const { host, send, finishInstall } = await startDownload();
    expect(host.calls.find((c) => c.command === "plugin:updater|download_and_install")!.args.rid).toBe(7);
    expect(screen.getByText("Checking for updates")).toBeInTheDocument();

    send({ event: "Started", data: { contentLength: 3072 } });
    expect(screen.getByText("Downloading updates")).toBeInTheDocument();
    expect(screen.getByText("0 B / 3.0 KB")).toBeInTheDocument();
    for (const line of ["1.0 KB / 3.0 KB", "2.0 KB / 3.0 KB", "3.0 KB / 3.0 KB"]) {
      send({ event: "Progress", data: { chunkLength: 1024 } });
      expect(screen.getByText(line)).toBeInTheDocument();
    }
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "100");

    send({ event: "Finished" });
    expect(screen.getByText("Relaunching")).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();

    host.handlers["plugin:deep-link|get_current"] = () => ["https://elsewhere/", `${OWN}/?from=mail`];
    await finishInstall();
    await vi.waitFor(() => expect(host.commands()).toContain("plugin:process|restart"));
    expect(window.localStorage.getItem(DEEP_LINK_KEY)).toBe(`${OWN}/?from=mail`);
    expect(host.commands()).not.toContain("plugin:event|listen");
  });

  it("draws an indeterminate bar with a 0 B total when the size is unknown", async () => {
    const { send } = await startDownload();
    send({ event: "Started", data: { contentLength: null } });
    const bar = screen.getByRole("progressbar");
    expect(bar).toHaveClass("progress--indeterminate");
    expect(bar).not.toHaveAttribute("aria-valuenow");
    send({ event: "Progress", data: { chunkLength: 1536 } });
    expect(screen.getByText("1.5 KB / 0 B")).toBeInTheDocument();
  });

  it("ignores events that arrive out of order", async () => {
    const { send, status } = await startDownload();
    send({ event: "Progress", data: { chunkLength: 10 } });
    send({ event: "Finished" });
    expect(status.getStartupStatus()).toEqual({ status: "checking-for-updates" });
  });

  it("removes a stale carried link when the relaunch has none", async () => {
    const { host, finishInstall } = await startDownload();
    window.localStorage.setItem(DEEP_LINK_KEY, "not a link of ours");
    await finishInstall();
    await vi.waitFor(() => expect(host.commands()).toContain("plugin:process|restart"));
    expect(window.localStorage.getItem(DEEP_LINK_KEY)).toBeNull();
  });
});

describe("deep links", () => {
  it("redirects the first load to the link's path and query, dropping the fragment", async () => {
    const { host, step } = await freshPage();
    host.handlers["plugin:deep-link|get_current"] = () => ["mailto:x", `${OWN}/?pick=crop#top`];
    await expect(step.runStartupStep()).resolves.toEqual({ redirect: "/?pick=crop" });
    await expect(step.runStartupStep()).resolves.toEqual({});
  });

  it.each([
    ["the bare prefix", OWN, "/"],
    ["the prefix followed by a query, not a link of ours", `${OWN}?a=1`, undefined],
    ["a path that looks like another host, which has no page", `${OWN}//evil.example/x?y=1`, undefined],
    ["a path without a page", `${OWN}/abc`, undefined],
    ["the boot page's own name", `${OWN}/index.html?x=1`, "/index.html?x=1"],
    ["a lookalike scheme", "k4pz8wq2mx7r1bte://localhost/x", undefined],
    ["a lookalike host", `${OWN}.evil/x`, undefined],
  ])("maps %s", async (_label, link, redirect) => {
    const { host, step } = await freshPage();
    host.handlers["plugin:deep-link|get_current"] = () => [link];
    expect((await step.runStartupStep()).redirect).toBe(redirect);
  });

  it("uses a link stored before an update relaunch once, then removes it", async () => {
    const { step } = await freshPage();
    window.localStorage.setItem(DEEP_LINK_KEY, `${OWN}/?after=update`);
    await expect(step.runStartupStep()).resolves.toEqual({ redirect: "/?after=update" });
    expect(window.localStorage.getItem(DEEP_LINK_KEY)).toBeNull();
  });

  it("ignores and keeps a stored value that is not a link of this program", async () => {
    const { step } = await freshPage();
    window.localStorage.setItem(DEEP_LINK_KEY, "https://example.com/x");
    await expect(step.runStartupStep()).resolves.toEqual({});
    expect(window.localStorage.getItem(DEEP_LINK_KEY)).toBe("https://example.com/x");
  });

  it("navigates when a link arrives while the program runs", async () => {
    const { host, step } = await freshPage();
    await step.runStartupStep();
    const handler = host.listeners.get("deep-link://new-url")!;
    handler({ event: "deep-link://new-url", id: 1, payload: ["https://other/", `${OWN}/?open=1`] });
    expect(window.location.pathname + window.location.search).toBe("/?open=1");
    handler({ event: "deep-link://new-url", id: 1, payload: ["https://other/elsewhere"] });
    expect(window.location.search).toBe("?open=1");
    // A link to a path without a page keeps the current screen.
    handler({ event: "deep-link://new-url", id: 1, payload: [`${OWN}/abc`] });
    expect(window.location.pathname + window.location.search).toBe("/?open=1");
  });
});

describe("outside the desktop host", () => {
  it("sends nothing and only sets the initialised flag", async () => {
    const { host, step } = await freshPage();
    const ipc = await import("../ipc");
    vi.mocked(ipc.isDesktopShell).mockReturnValue(false);
    await expect(step.runStartupStep()).resolves.toEqual({});
    expect(step.isInitialisedOutsideHost()).toBe(true);
    expect(host.calls).toEqual([]);
  });
});
