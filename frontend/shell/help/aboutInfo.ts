// What the About window says: the version, the licence and the libraries in use.
import { version as reactVersion } from "react";
import { appVersion } from "../buildSettings";
import { invoke } from "../ipc";

export interface Library {
  name: string;
  version: string;
}

export const LICENCE_NAME = "MIT License";
export const LICENCE_TEXT =
  "Tarnwick is free software: you may use, copy, change and share it, and sell copies of it, " +
  "provided this notice comes with every copy. It comes without any warranty.";
export const HOMEPAGE = "https://tarnwick.app/";
export const BUG_REPORTS = "https://tarnwick.app/issues";

// The build's list, "name version, name version" (VITE_TARNWICK_LIBRARIES); entries without
// a version are left out.
export function parseLibraries(text: string | undefined): Library[] {
  if (!text) return [];
  return text
    .split(",")
    .map((entry) => entry.trim())
    .flatMap((entry) => {
      const space = entry.lastIndexOf(" ");
      if (space <= 0 || space === entry.length - 1) return [];
      return [{ name: entry.slice(0, space), version: entry.slice(space + 1) }];
    });
}

export interface AboutInfo {
  version: string;
  libraries: Library[];
}

// The host answers for its own version and the web view's (which may be newer than the build's
// headers); outside the host the page's own build settings stand in.
export async function loadAboutInfo(): Promise<AboutInfo> {
  const [version, webView] = await Promise.all([
    invoke<string>("plugin:app|version").catch(() => appVersion),
    invoke<string>("plugin:app|shell_version").catch(() => undefined),
  ]);
  const libraries = parseLibraries(import.meta.env.VITE_TARNWICK_LIBRARIES as string | undefined);
  if (webView) libraries.push({ name: "WebKitGTK", version: webView });
  libraries.push({ name: "React", version: reactVersion });
  return { version, libraries };
}
