// Wraps every view: applies the colour scheme to the document, follows the stored
// preference and the system appearance live, tells the host, and fulfils the ready flag.
import { useEffect, useState, type ReactNode } from "react";
import { isDesktopShell } from "../ipc";
import { THEME_STORAGE_KEY } from "../buildSettings";
import { notifyReady } from "../startup/notifications";
import {
  applyColorScheme,
  DARK_SCHEME_QUERY,
  readThemePreference,
  resolveColorScheme,
  systemColorScheme,
  type ColorScheme,
  type ThemePreference,
} from "./theme";
import { syncHostTheme } from "./hostThemeSync";

function usePreference(): ThemePreference {
  const [preference, setPreference] = useState<ThemePreference>(readThemePreference);
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === THEME_STORAGE_KEY || event.key === null) {
        setPreference(readThemePreference());
      }
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);
  return preference;
}

function useSystemColorScheme(): ColorScheme {
  const [scheme, setScheme] = useState<ColorScheme>(systemColorScheme);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_SCHEME_QUERY);
    const onChange = () => setScheme(query.matches ? "dark" : "light");
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return scheme;
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const preference = usePreference();
  const scheme = resolveColorScheme(preference, useSystemColorScheme());

  useEffect(() => applyColorScheme(scheme), [scheme]);

  useEffect(() => {
    if (isDesktopShell()) void syncHostTheme(preference);
  }, [preference]);

  useEffect(() => notifyReady(), []);

  return <>{children}</>;
}
