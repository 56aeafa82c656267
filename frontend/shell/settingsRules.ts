// Pure rules that turn raw build variables into the program's build settings. Kept free of
// import.meta so that vite.config.ts can use them when it writes the boot page.

export type AppEnv =
  | "local-preview"
  | "development-preview"
  | "production-preview"
  | "development-release"
  | "production-release";

export type AppTarget = "macOS" | "Windows" | "unknown";

export interface BuildSettings {
  appId: string;
  appEnv: AppEnv;
  appTarget: AppTarget;
  appVersion: string;
}

export interface RawBuildVariables {
  VITE_APP_ID?: string;
  VITE_APP_ENV?: string;
  VITE_APP_TARGET?: string;
  VITE_APP_VERSION?: string;
}

const APP_ENVS: readonly AppEnv[] = [
  "local-preview",
  "development-preview",
  "production-preview",
  "development-release",
  "production-release",
];

export function resolveBuildSettings(raw: RawBuildVariables): BuildSettings {
  const env = raw.VITE_APP_ENV;
  const target = raw.VITE_APP_TARGET;
  return {
    appId: raw.VITE_APP_ID || "hollowmere-template",
    appEnv: APP_ENVS.includes(env as AppEnv) ? (env as AppEnv) : "local-preview",
    appTarget: target === "macOS" || target === "Windows" ? target : "unknown",
    appVersion: raw.VITE_APP_VERSION || "1.0.0",
  };
}

export function isReleaseEnv(appEnv: AppEnv): boolean {
  return appEnv === "development-release" || appEnv === "production-release";
}

export function themeStorageKey(appId: string): string {
  return `${appId}/hollowmere-theme`;
}

export function deepLinkStorageKey(appId: string): string {
  return `${appId}/hollowmere-deep-link`;
}

// The host declares the URL scheme "app-" + appId, so that is the form accepted here for
// every build kind; with the bare appId no link opened through the real scheme would match.
export function deepLinkPrefix(appId: string): string {
  return `app-${appId}://localhost`;
}

// The pre-paint script of the boot page: sets the colour-scheme class before the stylesheet
// loads, so the first paint already has the stored appearance.
export function prePaintThemeScript(storageKey: string): string {
  return [
    "(function(){",
    'var s="light";',
    "try{",
    `var p=localStorage.getItem(${JSON.stringify(storageKey)});`,
    'if(p==="light"||p==="dark"){s=p;}',
    'else if(window.matchMedia&&window.matchMedia("(prefers-color-scheme: dark)").matches){s="dark";}',
    "}catch(e){}",
    "var r=document.documentElement;",
    'r.classList.remove("light","dark");',
    "r.classList.add(s);",
    "r.style.colorScheme=s;",
    "})();",
  ].join("");
}
