// The program's build settings and the values derived from them.
import {
  deepLinkPrefix,
  deepLinkStorageKey,
  isReleaseEnv,
  resolveBuildSettings,
  themeStorageKey,
} from "./settingsRules";

export const buildSettings = resolveBuildSettings({
  VITE_APP_ID: import.meta.env.VITE_APP_ID,
  VITE_APP_ENV: import.meta.env.VITE_APP_ENV,
  VITE_APP_TARGET: import.meta.env.VITE_APP_TARGET,
  VITE_APP_VERSION: import.meta.env.VITE_APP_VERSION,
});

export const { appId, appEnv, appTarget, appVersion } = buildSettings;

export const isReleaseBuild = isReleaseEnv(appEnv);
export const THEME_STORAGE_KEY = themeStorageKey(appId);
export const DEEP_LINK_STORAGE_KEY = deepLinkStorageKey(appId);
export const DEEP_LINK_PREFIX = deepLinkPrefix(appId);
