// Deep links of this program: recognising them, reading the current one, and turning one
// into a page path.
import { invoke } from "../ipc";
import { DEEP_LINK_PREFIX, DEEP_LINK_STORAGE_KEY } from "../buildSettings";

export function isOwnDeepLink(url: unknown): url is string {
  return (
    typeof url === "string" && (url === DEEP_LINK_PREFIX || url.startsWith(`${DEEP_LINK_PREFIX}/`))
  );
}

export function firstOwnDeepLink(urls: unknown): string | undefined {
  return Array.isArray(urls) ? urls.find(isOwnDeepLink) : undefined;
}

// The host's list first; then a link carried across an update relaunch.
export async function currentDeepLink(): Promise<string | undefined> {
  const urls = await invoke<string[] | null>("plugin:deep-link|get_current");
  const fromHost = firstOwnDeepLink(urls);
  if (fromHost) return fromHost;
  const stored = window.localStorage.getItem(DEEP_LINK_STORAGE_KEY);
  return isOwnDeepLink(stored) ? stored : undefined;
}

// Path and query of the link (fragment dropped); "/" when there is nothing usable. Leading
// slashes are folded into one, so a path like "//host/x" stays a path of this page.
export function deepLinkTarget(link: string): string {
  try {
    const url = new URL(link, window.location.origin);
    return `/${url.pathname}`.replace(/^\/+/, "/") + url.search;
  } catch {
    return "/";
  }
}
