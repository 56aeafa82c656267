// The page's single route table and its navigation: the index page lives at "/", every
// other path has no page. Navigation replaces the current history entry (a desktop window
// has no back button).

type NavigationListener = (path: string) => void;

const listeners = new Set<NavigationListener>();

export const INDEX_PATH = "/";

// The host addresses the boot page as "/", but "/index.html" names the same document.
export function routePath(pathname: string): string {
  return pathname === "" || pathname === "/index.html" ? INDEX_PATH : pathname;
}

// True when a target path (with its query) names a page this program has.
export function isKnownRoute(target: string): boolean {
  try {
    return routePath(new URL(target, window.location.origin).pathname) === INDEX_PATH;
  } catch {
    return false;
  }
}

export function currentPath(): string {
  return routePath(window.location.pathname);
}

export function navigate(target: string): void {
  window.history.replaceState(window.history.state, "", target);
  const path = currentPath();
  for (const listener of listeners) listener(path);
}

export function subscribeNavigation(listener: NavigationListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export class PageNotFoundError extends Error {
  constructor(path: string) {
    super(`No page at ${path}`);
    this.name = "NotFoundError";
  }
}
