// The stored theme preference and how a colour scheme is applied to the document.
import { THEME_STORAGE_KEY } from "../buildSettings";

export type ThemePreference = "auto" | "light" | "dark";
export type ColorScheme = "light" | "dark";

export const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

// Anything but "light" or "dark" (absent, "blue", unreadable storage) reads as "auto".
export function readThemePreference(): ThemePreference {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    stored = null;
  }
  return stored === "light" || stored === "dark" ? stored : "auto";
}

export function systemColorScheme(): ColorScheme {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_SCHEME_QUERY).matches
    ? "dark"
    : "light";
}

export function resolveColorScheme(preference: ThemePreference, system: ColorScheme): ColorScheme {
  return preference === "auto" ? system : preference;
}

export function applyColorScheme(scheme: ColorScheme): void {
  const root = document.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(scheme);
  root.style.colorScheme = scheme;
}
