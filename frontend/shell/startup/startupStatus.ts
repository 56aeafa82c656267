// The application-wide start-up status, read by the status screen.
import { useSyncExternalStore } from "react";

export type StartupStatus =
  | { status: "initializing" }
  | { status: "checking-for-updates" }
  | { status: "downloading-updates"; totalLength: number; currentLength: number }
  | { status: "relaunching" }
  | { status: "initialized" };

type Listener = () => void;

let current: StartupStatus | undefined;
const listeners = new Set<Listener>();

export function getStartupStatus(): StartupStatus | undefined {
  return current;
}

export function setStartupStatus(next: StartupStatus): void {
  current = next;
  for (const listener of listeners) listener();
}

export function subscribeStartupStatus(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useStartupStatus(): StartupStatus | undefined {
  return useSyncExternalStore(subscribeStartupStatus, getStartupStatus, getStartupStatus);
}

// Tests start each case from a fresh page load.
export function resetStartupStatusForTests(): void {
  current = undefined;
  for (const listener of listeners) listener();
}
