// The axe-core audit of the page a session shows: its source is injected once per page load
// and run on the document (or on the elements `context` selects). Findings that are serious
// or critical come back one line each, with the elements and what is wrong.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("../frontend/node_modules/axe-core/axe.min.js"), "utf8");

export async function axeFindings(session, context = "document") {
  const loaded = await session.execute("return typeof window.axe === 'object'");
  if (!loaded) await session.execute(`${axeSource}\n;return true;`);
  return session.executeAsync(
    `const [context, done] = arguments;
     axe.run(context === "document" ? document : context, { resultTypes: ["violations"] })
       .then((r) => done(r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
         .map((v) => v.id + " (" + v.impact + "): " + v.nodes.map((n) => n.target.join(" ") + (n.failureSummary ? " — " + n.failureSummary.split("\\n").slice(1).join(" ").trim() : "")).join("; "))))
       .catch((e) => done(["axe failed: " + e.message]));`,
    context,
  );
}
