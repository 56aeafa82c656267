import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { clearAlerts } from "../shell/dialogs/alerts";
import { endSavingTogether } from "../shell/saving/savedNotices";

// A message left open, or a run of saves left unfinished, by one test does not reach the next.
afterEach(() => {
  clearAlerts();
  endSavingTogether();
});
