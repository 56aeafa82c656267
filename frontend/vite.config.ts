import { loadEnv, type Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { prePaintThemeScript, resolveBuildSettings, themeStorageKey } from "./shell/settingsRules.ts";

// Writes the pre-paint theme script into the boot page with this build's storage key.
function prePaintTheme(appId: string): Plugin {
  return {
    name: "tarnwick-pre-paint-theme",
    transformIndexHtml: {
      order: "pre",
      handler: (html) =>
        html.replace("__PRE_PAINT_THEME_SCRIPT__", prePaintThemeScript(themeStorageKey(appId))),
    },
  };
}

const frontendDir = decodeURIComponent(new URL(".", import.meta.url).pathname);

export default defineConfig(({ mode }) => {
  const settings = resolveBuildSettings(loadEnv(mode, frontendDir, "VITE_"));
  return {
    plugins: [react(), prePaintTheme(settings.appId)],
    base: "/",
    // The build settings live in frontend/.env whatever folder the build is started from.
    envDir: frontendDir,
    build: {
      outDir: "dist",
      emptyOutDir: true,
      assetsDir: "assets",
      // The host serves every file from memory; no inline data URLs needed.
      assetsInlineLimit: 0,
    },
    test: {
      environment: "jsdom",
      globals: true,
      setupFiles: ["./testing/setup.ts"],
      include: ["**/*.test.{ts,tsx}"],
      exclude: ["node_modules/**", "dist/**"],
    },
  };
});
