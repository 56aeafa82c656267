// The start-up sequence inside the desktop host: focus the window, check for an update and
// install it with progress (then relaunch), or pick up a deep link.
import { Channel, invoke, listen } from "../ipc";
import { DEEP_LINK_STORAGE_KEY, isReleaseBuild } from "../buildSettings";
import { isKnownRoute, navigate } from "../router";
import { recordUpdateFailure } from "./updateFailure";
import { getStartupStatus, setStartupStatus } from "./startupStatus";
import { currentDeepLink, deepLinkTarget, firstOwnDeepLink } from "./deepLink";
import type { StartupResult } from "./notifications";

export interface UpdateRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

const NO_NETWORK_TEXT = "error sending request for url";

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}

function applyDownloadEvent(message: DownloadEvent): void {
  const status = getStartupStatus();
  switch (message.event) {
    case "Started":
      if (status?.status === "checking-for-updates") {
        setStartupStatus({
          status: "downloading-updates",
          totalLength: message.data?.contentLength ?? 0,
          currentLength: 0,
        });
      }
      break;
    case "Progress":
      if (status?.status === "downloading-updates") {
        setStartupStatus({
          ...status,
          currentLength: status.currentLength + (message.data?.chunkLength ?? 0),
        });
      }
      break;
    case "Finished":
      if (status?.status === "downloading-updates") setStartupStatus({ status: "relaunching" });
      break;
  }
}

async function checkForUpdate(): Promise<UpdateRecord | null> {
  try {
    return await invoke<UpdateRecord | null>("plugin:updater|check", {});
  } catch (error) {
    // Offline is an ordinary start: carry on as if there were no update.
    if (errorText(error).includes(NO_NETWORK_TEXT)) return null;
    throw error;
  }
}

async function installAndRelaunch(update: UpdateRecord): Promise<never> {
  const onEvent = new Channel<DownloadEvent>();
  onEvent.onmessage = applyDownloadEvent;
  await invoke<null>("plugin:updater|download_and_install", { rid: update.rid, onEvent });

  // Carry the deep link that started this copy over to the relaunched one.
  const link = await currentDeepLink();
  if (link) window.localStorage.setItem(DEEP_LINK_STORAGE_KEY, link);
  else window.localStorage.removeItem(DEEP_LINK_STORAGE_KEY);

  await invoke<null>("plugin:process|restart");
  // The host replaces the process; nothing of this page may go on meanwhile.
  return new Promise<never>(() => {});
}

// A link that arrives while the program runs navigates like one at start-up; a link to a
// path without a page is ignored and the current screen stays.
function followNewDeepLinks(): Promise<unknown> {
  return listen<string[]>("deep-link://new-url", (event) => {
    const link = firstOwnDeepLink(event.payload);
    if (!link) return;
    const target = deepLinkTarget(link);
    if (isKnownRoute(target)) navigate(target);
    else console.warn(`Deep link ignored: no page at ${target}`);
  });
}

export async function runStartupSequence(): Promise<StartupResult> {
  setStartupStatus({ status: "initializing" });
  if (!isReleaseBuild) {
    setStartupStatus({ status: "initialized" });
    return undefined;
  }

  await invoke<null>("plugin:window|set_focus", { label: "main" });

  setStartupStatus({ status: "checking-for-updates" });
  try {
    const update = await checkForUpdate();
    if (update) return await installAndRelaunch(update);
  } catch (error) {
    // Shown by the root with a way on; the installed program is unchanged.
    console.error("Update failed:", errorText(error));
    recordUpdateFailure(error);
  }

  setStartupStatus({ status: "initializing" });
  await followNewDeepLinks();

  let target: StartupResult;
  const link = await currentDeepLink();
  if (link) {
    window.localStorage.removeItem(DEEP_LINK_STORAGE_KEY);
    const linked = deepLinkTarget(link);
    if (isKnownRoute(linked)) target = linked;
    else console.warn(`Deep link ignored: no page at ${linked}`);
  }

  setStartupStatus({ status: "initialized" });
  return target;
}
