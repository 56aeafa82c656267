import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { clearAlerts } from "../shell/dialogs/alerts";

// A message left open by one test is not shown in the next.
afterEach(() => clearAlerts());
