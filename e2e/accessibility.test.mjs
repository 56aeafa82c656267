// Keyboard and screen-reader checks in the real host window (WebKitWebDriver under Xvfb):
// an axe-core audit of the intake, every tool view and dialog (no serious or critical finding;
// the start-up status screen is audited in shell.test.mjs, where it is held on screen),
// Tab reaching every control with a visible focus ring, the dialogs keeping focus inside and
// closing on Escape, and the crop rectangle moved and resized with the arrow keys.
// TARNWICK_BUILD names the build folder; TARNWICK_SHOTS, when set, receives screenshots.
//   node --test e2e/accessibility.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { closeApp, identify, openApp, pageHelpers, run, sleep, workDirs } from "./app-session.mjs";
import { axeFindings } from "./axe-audit.mjs";
import { A4, writePdf } from "./pdf-fixtures.mjs";

const { work, dirs } = workDirs("tw-accessibility-");
const fixtures = {};
let s;
const { text, click, waitForDownload, shot, chooseOnIntake, previewShown } = pageHelpers(() => s, dirs);

before(async () => {
  const image = (name, ...args) => {
    const file = path.join(dirs.files, name);
    run("convert", ...args, file);
    return file;
  };
  fixtures.wide = image("wide.png", "-size", "1000x500", "gradient:#204080-#c08020");
  fixtures.small = image("small.png", "-size", "300x200", "xc:#336699");
  fixtures.pdf = writePdf(dirs.files, "report.pdf", [A4, A4], "Report");
  fixtures.pdf2 = writePdf(dirs.files, "notes.pdf", [A4], "Notes");
  s = await openApp(dirs);
});

after(() => closeApp(s, work));

// --- page helpers -----------------------------------------------------------------------

const KEYS = { Tab: "\uE004", Enter: "\uE007", Escape: "\uE00C", Shift: "\uE008", ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014", ArrowDown: "\uE015" };

// Real key presses through the driver, so the page sees what a keyboard sends (and shows
// :focus-visible). `shift` holds Shift around them.
async function press(key, { times = 1, shift = false } = {}) {
  const actions = [];
  if (shift) actions.push({ type: "keyDown", value: KEYS.Shift });
  for (let i = 0; i < times; i++) actions.push({ type: "keyDown", value: KEYS[key] }, { type: "keyUp", value: KEYS[key] });
  if (shift) actions.push({ type: "keyUp", value: KEYS.Shift });
  await s.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await s.command("DELETE", "/actions");
}

// Audits each place in turn and fails once at the end with every finding, by place.
function auditLog() {
  const found = [];
  return {
    async check(where) {
      for (const line of await axeFindings(s)) found.push(`${where}: ${line}`);
    },
    done() {
      assert.deepEqual(found, [], found.join("\n"));
    },
  };
}

// What has focus: a short description, and whether a focus ring (outline or ring shadow) shows.
const focused = () =>
  s.execute(`const el = document.activeElement;
    if (!el || el === document.body) return null;
    const st = getComputedStyle(el);
    const ring = (st.outlineStyle !== "none" && parseFloat(st.outlineWidth) > 0) || st.boxShadow !== "none";
    const name = el.getAttribute("aria-label") || el.labels?.[0]?.innerText || el.innerText?.trim().split("\\n")[0] || el.getAttribute("placeholder") || el.id || "";
    return { what: el.tagName.toLowerCase() + (el.type ? "[" + el.type + "]" : "") + " " + name, ring };`);

// Tabs through the page from its start and returns every control reached, in order, until
// focus comes back to the first one; each must show its ring.
async function tabRound(limit = 80) {
  await s.execute("document.activeElement?.blur(); window.getSelection()?.removeAllRanges();");
  const seen = [];
  for (let i = 0; i < limit; i++) {
    await press("Tab");
    const now = await focused();
    if (!now) continue;
    if (seen.length > 0 && now.what === seen[0].what) break;
    seen.push(now);
  }
  const ringless = seen.filter((c) => !c.ring).map((c) => c.what);
  assert.deepEqual(ringless, [], "controls without a visible focus ring");
  return seen.map((c) => c.what);
}

// The page's enabled, shown controls that Tab should reach (the file choosers are hidden:
// their buttons stand for them); a group of radio buttons is one stop.
const reachableCount = () =>
  s.execute(`const radios = new Set();
    return [...document.querySelectorAll("a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])")]
      .filter((el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden" && !el.closest("[aria-hidden=true]") && el.tabIndex >= 0)
      .filter((el) => el.type !== "radio" || (!radios.has(el.name) && radios.add(el.name))).length`);

const IMAGE_VIEWS = [
  ["Format & Resize", ".format-tool"],
  ["Combine to PDF", ".format-tool"],
  ["Batch Operations", ".format-tool"],
  ["Rotate & Flip", ".draw-tool"],
  ["Crop Image", ".crop-tool__area"],
  ["Adjust Filters", ".draw-tool"],
  ["Add Watermark", ".draw-tool"],
  ["Create Collage", ".draw-tool"],
];
const PDF_VIEWS = ["Convert Files", "Compress PDF", "Merge PDFs", "Split PDF", "Remove Password", "Organise Pages"];

async function openImageView(name, ready) {
  if (name === "Format & Resize") await click(name, ".sidebar-entry");
  else {
    await click("All Tools");
    await text("Select Operation");
    await click(name, ".tool-card");
  }
  await s.waitFor(`return !!document.querySelector(arguments[0])`, { timeout: 20000 }, ready);
  if (ready !== ".format-tool" && name !== "Create Collage") await previewShown();
  // Let a preview's fade and the worker's size reading settle.
  await sleep(300);
}

// Opens each view of the kind in turn (the images or the PDF as the chosen files) and runs
// `check` on it.
async function eachImageView(check) {
  await chooseOnIntake([fixtures.wide, fixtures.small]);
  await text("Image Tools");
  for (const [name, ready] of IMAGE_VIEWS) {
    await openImageView(name, ready);
    await check(name);
  }
}

async function eachPdfView(check) {
  await chooseOnIntake([fixtures.pdf, fixtures.pdf2]);
  await text("PDF Tools");
  for (const name of PDF_VIEWS) {
    await click(name, ".sidebar-entry");
    await s.waitFor("return !!document.querySelector('.pdf-tool')", { timeout: 20000 });
    await sleep(300);
    await check(name);
  }
}

// --- the checks -------------------------------------------------------------------------

describe("axe audit", () => {
  test("the intake screen", async () => {
    const log = auditLog();
    await text("Welcome to Tarnwick");
    await log.check("intake");
    log.done();
  });

  test("every image tool view and both dialogs", async () => {
    const log = auditLog();
    await eachImageView(log.check);
    await click("All Tools");
    await text("Select Operation");
    await log.check("Select Operation");
    await press("Escape");

    await click("Format & Resize", ".sidebar-entry");
    await s.waitFor("return !!document.querySelector('.format-tool__format-button')");
    await s.execute("document.querySelector('.format-tool__format-button').click()");
    await text("Select File Format");
    await log.check("Select File Format");
    await press("Escape");

    await click("Process & Download");
    await s.waitFor("return !!document.querySelector('.saved-notice .saved-notice__reveal')", { timeout: 20000 });
    await sleep(400); // past its fade-in
    await log.check("saved notice");
    await shot("saved-notice");

    // The message dialog: a width of 0, then Enter in the field.
    const field = await s.command("POST", "/element", { using: "css selector", value: "#editor-width" });
    const id = Object.values(field)[0];
    await s.command("POST", `/element/${id}/clear`, {});
    await s.command("POST", `/element/${id}/value`, { text: "0" + KEYS.Enter });
    await s.waitFor("return !!document.querySelector('[role=alertdialog]')");
    await log.check("message dialog");
    await shot("message-dialog");
    await press("Escape");
    await s.waitFor("return !document.querySelector('[role=alertdialog]')");
    log.done();
  });

  test("every PDF tool view", async () => {
    const log = auditLog();
    await eachPdfView(log.check);
    log.done();
  });
});

describe("keyboard", () => {
  test("Tab reaches every control of the intake and every tool view, each with its focus ring", async () => {
    const missed = [];
    const round = async (name) => {
      const reached = await tabRound(120);
      const expected = await reachableCount();
      if (reached.length !== expected) missed.push(`${name}: ${reached.length} of ${expected}: ${reached.join(", ")}`);
      return reached;
    };
    if (!(await s.execute("return !!document.querySelector('[data-testid=file-chooser]')"))) await click("← Back");
    await text("Welcome to Tarnwick");
    // The notice of the audit's last save takes its Tab stop until it fades.
    await s.waitFor("return !document.querySelector('.saved-notice')", { timeout: 20000 });
    const intake = await round("intake");
    assert.ok(intake.some((c) => c.includes("Select Files")), intake.join(", "));
    await eachImageView(async (name) => {
      await round(name);
      if (name === "Add Watermark") {
        await press("Tab", { times: 2 });
        await shot("watermark-focused");
      }
    });
    await eachPdfView(round);
    assert.deepEqual(missed, []);
  });

  for (const [dialog, opener] of [
    ["Select Operation", ".sidebar__all-tools"],
    ["Select File Format", ".format-tool__format-button"],
  ]) {
    test(`"${dialog}" keeps Tab inside and closes on Escape, focus back on its opener`, async () => {
      await chooseOnIntake([fixtures.small]);
      await text("Image Tools");
      await s.waitFor("return !!document.querySelector('.format-tool__format-button')", { timeout: 20000 });
      // Opened from the keyboard: focus on the opener, then Enter.
      await s.execute("document.querySelector(arguments[0]).focus()", opener);
      await press("Enter");
      await text(dialog);
      const inside = () => s.execute("return !!document.activeElement?.closest('[role=dialog]')");
      // Round the dialog both ways: focus never leaves it.
      for (let i = 0; i < 40; i++) {
        await press("Tab", { shift: i % 3 === 2 });
        assert.equal(await inside(), true, `focus left the dialog after ${i + 1} presses`);
      }
      assert.equal((await focused())?.ring, true);
      await shot(`dialog-${dialog.replaceAll(" ", "-")}`);
      await press("Escape");
      await s.waitFor("return !document.querySelector('[role=dialog]')");
      assert.equal(await s.execute("return document.activeElement === document.querySelector(arguments[0])", opener), true);
    });
  }

  test("the crop rectangle moves and resizes with the arrow keys, Shift for ten pixels", async () => {
    await chooseOnIntake([fixtures.wide]);
    await text("Image Tools");
    await openImageView("Crop Image", ".crop-tool__area");
    const size = () => s.execute("return document.querySelector('.crop-tool__size').innerText");
    const frame = () => s.execute(
      "const f = document.querySelector('[data-testid=crop-frame]').style; return [f.left, f.top, f.width, f.height]");
    assert.equal(await size(), "Crop size: 800 × 400 px");

    // Tab from the Back button of the sidebar reaches the frame, then its corners.
    const reached = await tabRound();
    assert.ok(reached.some((c) => c.startsWith("div Crop rectangle")), reached.join(", "));
    assert.equal(reached.filter((c) => c.includes("corner: the arrow keys resize")).length, 4, reached.join(", "));

    await s.execute("document.querySelector('[data-testid=crop-frame]').focus()");
    await press("ArrowLeft", { times: 3, shift: true });
    await press("ArrowUp", { times: 2 });
    assert.deepEqual(await frame(), ["7%", "9.6%", "80%", "80%"]);

    await s.execute("document.querySelector('[data-handle=se]').focus()");
    await press("ArrowLeft", { times: 10, shift: true });
    await press("ArrowUp", { times: 5, shift: true });
    assert.equal(await size(), "Crop size: 700 × 350 px");
    await s.execute("document.querySelector('[data-handle=nw]').focus()");
    await press("ArrowRight", { times: 4 });
    assert.equal(await size(), "Crop size: 696 × 350 px");
    await shot("crop-keyboard", "[data-testid=crop-area]");

    await click("Apply Crop & Download");
    const out = await waitForDownload("wide-cropped.png");
    assert.equal(identify(out), "PNG 696 350");
  });
});
