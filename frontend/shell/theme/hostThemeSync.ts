// Keeps the host window's appearance in step with the theme preference. Synchronisations
// run one after another; one superseded by a newer preference before it started is skipped.
import { invoke } from "../ipc";
import type { ThemePreference } from "./theme";

let queue: Promise<void> = Promise.resolve();
let latest = 0;

export function syncHostTheme(preference: ThemePreference): Promise<void> {
  const generation = ++latest;
  queue = queue.then(async () => {
    if (generation !== latest) return;
    const value = preference === "auto" ? null : preference;
    try {
      await Promise.all([
        invoke<null>("plugin:app|set_app_theme", { theme: value }),
        invoke<null>("plugin:window|set_theme", { label: "main", value }),
      ]);
    } catch (error) {
      console.error(error);
    }
  });
  return queue;
}
