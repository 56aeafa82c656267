// The first start-up step, run before every navigation (the first load included).
import { isDesktopShell } from "../ipc";
import { getStartupStatus } from "./startupStatus";
import {
  notifyStartupResult,
  waitForReady,
  waitForStartupResult,
  type StartupResult,
} from "./notifications";
import { runStartupSequence } from "./runStartupSequence";

let hasRun = false;
let initialised = false;

export function isInitialisedOutsideHost(): boolean {
  return initialised;
}

// The sequence runs at most once per page load; every other caller shares its result.
async function startupResultOnce(): Promise<StartupResult> {
  if (getStartupStatus() !== undefined) return waitForStartupResult();
  try {
    const value = await runStartupSequence();
    notifyStartupResult({ status: "fulfilled", value });
    return value;
  } catch (reason) {
    notifyStartupResult({ status: "rejected", reason });
    throw reason;
  }
}

export type StartupStepOutcome = { redirect: string } | { redirect?: undefined };

export async function runStartupStep(): Promise<StartupStepOutcome> {
  const isFirstRun = !hasRun;
  hasRun = true;
  await waitForReady();
  if (isDesktopShell()) {
    const target = await startupResultOnce();
    if (isFirstRun && target !== undefined) return { redirect: target };
  } else {
    initialised = true;
  }
  return {};
}

export function resetStartupStepForTests(): void {
  hasRun = false;
  initialised = false;
}
