import { act, render } from "@testing-library/react";
import { invoke, isDesktopShell } from "../ipc";
import { ThemeProvider } from "./ThemeProvider";
import { readThemePreference } from "./theme";
import { syncHostTheme } from "./hostThemeSync";

vi.mock("../ipc", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../ipc")>();
  return { ...actual, invoke: vi.fn(async () => null), isDesktopShell: vi.fn(() => false) };
});

const THEME_KEY = "k4pz8wq2mx7r1bte/hollowmere-theme";

// A controllable "(prefers-color-scheme: dark)".
function fakeSystemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: dark,
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = vi.fn(() => query as unknown as MediaQueryList);
  return {
    set(next: boolean) {
      query.matches = next;
      act(() => listeners.forEach((listener) => listener()));
    },
  };
}

const rootClasses = () => [...document.documentElement.classList];

beforeEach(() => {
  window.localStorage.clear();
  document.documentElement.className = "";
  vi.mocked(isDesktopShell).mockReturnValue(false);
  vi.mocked(invoke).mockClear();
});

describe("theme preference", () => {
  it.each([
    [null, "auto"],
    ["light", "light"],
    ["dark", "dark"],
    ["blue", "auto"],
    ["Dark", "auto"],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(THEME_KEY, stored);
    expect(readThemePreference()).toBe(expected);
  });
});

describe("ThemeProvider", () => {
  it("follows the system appearance live while the preference is auto", () => {
    const system = fakeSystemScheme(false);
    window.localStorage.setItem(THEME_KEY, "blue");
    render(<ThemeProvider>page</ThemeProvider>);
    expect(rootClasses()).toEqual(["light"]);
    expect(document.documentElement.style.colorScheme).toBe("light");
    system.set(true);
    expect(rootClasses()).toEqual(["dark"]);
    expect(document.documentElement.style.colorScheme).toBe("dark");
  });

  it("keeps a stored preference over the system and follows changes made elsewhere", () => {
    const system = fakeSystemScheme(true);
    window.localStorage.setItem(THEME_KEY, "light");
    render(<ThemeProvider>page</ThemeProvider>);
    expect(rootClasses()).toEqual(["light"]);
    system.set(false);
    system.set(true);
    expect(rootClasses()).toEqual(["light"]);

    window.localStorage.setItem(THEME_KEY, "dark");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: THEME_KEY, newValue: "dark" }));
    });
    expect(rootClasses()).toEqual(["dark"]);
  });

  it("tells the host nothing outside the desktop shell", () => {
    fakeSystemScheme(false);
    render(<ThemeProvider>page</ThemeProvider>);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("sends null for auto to both host commands inside the desktop shell", async () => {
    fakeSystemScheme(false);
    vi.mocked(isDesktopShell).mockReturnValue(true);
    render(<ThemeProvider>page</ThemeProvider>);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
    expect(invoke).toHaveBeenCalledWith("plugin:app|set_app_theme", { theme: null });
    expect(invoke).toHaveBeenCalledWith("plugin:window|set_theme", { label: "main", value: null });
  });
});

describe("host theme synchronisation", () => {
  it("waits for the running one and skips one superseded before it started", async () => {
    let release: () => void = () => {};
    let gate: Promise<void> | undefined = new Promise<void>((resolve) => (release = resolve));
    vi.mocked(invoke).mockImplementation(async (command) => {
      // Only the first synchronisation is held up.
      if (command === "plugin:app|set_app_theme" && gate) {
        const held = gate;
        gate = undefined;
        await held;
      }
      return null;
    });
    const first = syncHostTheme("dark");
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
    void syncHostTheme("light");
    const last = syncHostTheme("auto");
    expect(invoke).toHaveBeenCalledTimes(2);
    release();
    await first;
    await last;
    const themes = vi
      .mocked(invoke)
      .mock.calls.filter(([command]) => command === "plugin:app|set_app_theme")
      .map(([, args]) => (args as { theme: unknown }).theme);
    expect(themes).toEqual(["dark", null]);
  });

  it("writes a failure to the console and goes on", async () => {
    const error = new Error("window gone");
    vi.mocked(invoke).mockRejectedValueOnce(error);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await syncHostTheme("dark");
    expect(log).toHaveBeenCalledWith(error);
    log.mockRestore();
  });
});
