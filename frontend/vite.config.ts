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

// The build's own copies of the generated tables (TARNWICK_GENERATED_DIR, set by the CMake
// build) stand in for the checked-in ones in shell/generated/, which only the lint, the type
// check and the unit tests read.
function generatedTables(folder: string | undefined): Plugin {
  const checkedIn = `${frontendDir}shell/generated/`;
  return {
    name: "tarnwick-generated-tables",
    enforce: "pre",
    async resolveId(source, importer, options) {
      if (!folder) return null;
      const root = `${folder.replace(/\/$/, "")}/`;
      // What the build's copies import resolves as from the checked-in ones.
      const from = importer?.startsWith(root) ? checkedIn + importer.slice(root.length) : importer;
      const resolved = await this.resolve(source, from, { ...options, skipSelf: true });
      if (!resolved) return null;
      if (resolved.id.startsWith(checkedIn)) return root + resolved.id.slice(checkedIn.length);
      return from === importer ? null : resolved;
    },
  };
}

export default defineConfig(({ mode }) => {
  const settings = resolveBuildSettings(loadEnv(mode, frontendDir, "VITE_"));
  return {
    plugins: [
      generatedTables(loadEnv(mode, frontendDir, "TARNWICK_GENERATED_").TARNWICK_GENERATED_DIR),
      react(),
      prePaintTheme(settings.appId),
    ],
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
