// End-to-end run of the page views in the real host window: Organise Pages (drag and drop,
// keyboard, turn, delete, undo, insert, save and extract), the password it asks for, Split
// PDF by ranges and at chosen points, Merge with a range per file and Convert Files for a
// range. The saved files are read with pdfinfo, pdftotext and unzip.
//   node --test e2e/page-views.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { ELEMENT, closeApp, openApp, pageHelpers, run, sleep, workDirs } from "./app-session.mjs";
import { A4, LETTER, LETTER_LANDSCAPE, encryptPdf, writePdf } from "./pdf-fixtures.mjs";

const { work, dirs } = workDirs("tw-page-views-");
const fixtures = {};
let s;
const { element, chooseFiles, typeInto, text, click, waitForDownload, savedNotice, shot, chooseOnIntake } = pageHelpers(
  () => s,
  dirs,
);

before(async () => {
  const f = dirs.files;
  fixtures.five = writePdf(f, "five.pdf", [A4, A4, LETTER, LETTER_LANDSCAPE, A4], "Five");
  fixtures.report = writePdf(f, "report.pdf", [A4, A4, A4], "Report");
  fixtures.locked = encryptPdf(fixtures.report, path.join(f, "locked.pdf"), "secret", "owner");
  s = await openApp(dirs);
});

after(() => closeApp(s, work));

// --- helpers ----------------------------------------------------------------------------

async function openTool(files, tool) {
  await chooseOnIntake(files);
  await text("PDF Tools");
  await click(tool, ".sidebar-entry");
  await s.waitFor("return !!document.querySelector('.pdf-tool')");
}

const cell = (place) => `[role=option][data-place="${place}"]`;

// The document's pages as shown, by their place in the opened file (from 1; inserted pages
// are named by their label).
const shownOrder = () =>
  s.execute(`return [...document.querySelectorAll("[role=option]")]
    .sort((a, b) => a.dataset.place - b.dataset.place)
    .map((o) => o.getAttribute("aria-label").includes(" of ") ? "+" : Number(o.dataset.pageId) + 1)`);

const selectedPlaces = () =>
  s.execute(`return [...document.querySelectorAll("[role=option][aria-selected=true]")].map((o) => Number(o.dataset.place)).sort((a, b) => a - b)`);

const thumbnailsShown = (count) =>
  s.waitFor(
    `const pictures = [...document.querySelectorAll("[role=option] img.page-thumb")];
     return pictures.length === arguments[0] && pictures.every((i) => i.complete && i.naturalWidth > 0)`,
    { timeout: 20000 },
    count,
  );

const KEY = { alt: "\uE00A", shift: "\uE008", control: "\uE009", left: "\uE012", right: "\uE014", space: "\uE00D", delete: "\uE017" };

// Key chords through WebDriver's input actions, as typed on the keyboard: ["alt", "right"].
async function press(...chords) {
  const actions = [];
  for (const chord of chords) {
    const values = chord.map((k) => KEY[k] ?? k);
    for (const v of values) actions.push({ type: "keyDown", value: v });
    for (const v of [...values].reverse()) actions.push({ type: "keyUp", value: v });
  }
  await s.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await s.command("DELETE", "/actions");
  await sleep(100);
}

// A real press, move and release of the mouse: from the middle of one element to a point
// `dx` from the middle of another.
async function drag(fromCss, toCss, dx) {
  const from = await element(fromCss);
  const to = await element(toCss);
  await s.command("POST", "/actions", {
    actions: [{
      type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", duration: 0, origin: { [ELEMENT]: from }, x: 0, y: 0 },
        { type: "pointerDown", button: 0 },
        { type: "pointerMove", duration: 150, origin: { [ELEMENT]: from }, x: 20, y: 10 },
        { type: "pointerMove", duration: 250, origin: { [ELEMENT]: to }, x: dx, y: 0 },
        { type: "pointerMove", duration: 50, origin: { [ELEMENT]: to }, x: dx, y: 2 },
        { type: "pointerUp", button: 0 },
      ],
    }],
  });
  await s.command("DELETE", "/actions");
  await sleep(150);
}

async function clickCell(place, modifier) {
  const target = await element(cell(place));
  const mods = modifier ? [KEY[modifier]] : [];
  await s.command("POST", "/actions", {
    actions: [
      { type: "key", id: "keyboard", actions: [...mods.map((v) => ({ type: "keyDown", value: v })), { type: "pause", duration: 0 }, { type: "pause", duration: 0 }, ...mods.map((v) => ({ type: "keyUp", value: v }))] },
      {
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", duration: 0, origin: { [ELEMENT]: target }, x: 0, y: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
          { type: "pause", duration: 0 },
        ],
      },
    ],
  });
  await s.command("DELETE", "/actions");
  await sleep(100);
}

const pageCount = (file) => Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", file))[1]);
const pageText = (file, page) => run("pdftotext", "-f", String(page), "-l", String(page), file, "-").split("\n")[0].trim();
const pageTurn = (file, page) => Number(new RegExp(`Page\\s+${page} rot:\\s+(\\d+)`).exec(run("pdfinfo", "-f", String(page), "-l", String(page), file))[1]);
const zipEntries = (file) => run("unzip", "-Z1", file).split("\n").filter(Boolean).sort();

async function resizeWindow(width, height) {
  await s.command("POST", "/window/rect", { width, height });
  await sleep(400);
}

// --- Organise Pages ---------------------------------------------------------------------

describe("Organise Pages", () => {
  test("drag, Alt+arrow, a turn, delete and undo give the order saved; the selection is extracted", async () => {
    await openTool([fixtures.five], "Organise Pages");
    await thumbnailsShown(5);
    await text("5 pages");
    await shot("organise-ready");

    // Page 5 dropped before page 1.
    const width = await s.execute(`return document.querySelector(arguments[0]).getBoundingClientRect().width`, cell(1));
    await drag(cell(5), cell(1), -Math.round(width / 2) + 3);
    assert.deepEqual(await shownOrder(), [5, 1, 2, 3, 4]);

    // Page 1 (now second) one place on with Alt+Right, then turned right.
    await clickCell(2);
    assert.deepEqual(await selectedPlaces(), [2]);
    await press(["alt", "right"]);
    assert.deepEqual(await shownOrder(), [5, 2, 1, 3, 4]);
    await click("", "button[title='Rotate right']");
    await text("1 selected");
    // The focus moves on to page 3, which Space adds; Delete removes both; Ctrl+Z brings them back.
    await s.execute(`document.querySelector("[role=listbox]").focus()`);
    await press(["right"], ["space"]);
    assert.deepEqual(await selectedPlaces(), [3, 4]);
    await shot("organise-selected", "[role=listbox]");
    await press(["delete"]);
    assert.deepEqual(await shownOrder(), [5, 2, 4]);
    await press(["control", "z"]);
    assert.deepEqual(await shownOrder(), [5, 2, 1, 3, 4]);
    assert.deepEqual(await selectedPlaces(), [3, 4]);

    await click("Save as PDF");
    const saved = await waitForDownload("five-organised.pdf");
    await savedNotice("five-organised.pdf");
    assert.equal(pageCount(saved), 5);
    assert.deepEqual([1, 2, 3, 4, 5].map((p) => pageText(saved, p)), ["Five page 5", "Five page 2", "Five page 1", "Five page 3", "Five page 4"]);
    assert.deepEqual([1, 2, 3, 4, 5].map((p) => pageTurn(saved, p)), [0, 0, 90, 0, 0]);

    await click("Extract selected");
    const extracted = await waitForDownload("five-extracted.pdf");
    assert.deepEqual([1, 2].map((p) => pageText(extracted, p)), ["Five page 1", "Five page 3"]);
    assert.deepEqual([1, 2].map((p) => pageTurn(extracted, p)), [90, 0]);
    assert.equal(pageCount(extracted), 2);
  });

  test("Shift-click, Odd and Even choose by place; another PDF's pages are inserted after the selection", async () => {
    await openTool([fixtures.five], "Organise Pages");
    await thumbnailsShown(5);
    await clickCell(2);
    await clickCell(4, "shift");
    assert.deepEqual(await selectedPlaces(), [2, 3, 4]);
    await click("Odd", ".organiser-chip");
    assert.deepEqual(await selectedPlaces(), [1, 3, 5]);
    await click("Even", ".organiser-chip");
    assert.deepEqual(await selectedPlaces(), [2, 4]);
    await clickCell(1);
    await chooseFiles("[data-testid=organise-insert-chooser]", [fixtures.report]);
    await text("8 pages · 3 selected");
    await thumbnailsShown(8);
    assert.deepEqual(await shownOrder(), [1, "+", "+", "+", 2, 3, 4, 5]);
    await shot("organise-inserted");
    await click("Save as PDF");
    const saved = await waitForDownload("five-organised (1).pdf").catch(() => waitForDownload("five-organised.pdf"));
    assert.equal(pageCount(saved), 8);
    assert.deepEqual([1, 2, 4, 5].map((p) => pageText(saved, p)), ["Five page 1", "Report page 1", "Report page 3", "Five page 2"]);
  });

  test("a PDF with a password asks for it before showing its pages", async () => {
    await openTool([fixtures.locked], "Organise Pages");
    await text("locked.pdf is password protected");
    await typeInto("input[type=password]", "wrong");
    await click("Open PDF");
    await text("Incorrect password");
    await shot("organise-password");
    await typeInto("input[type=password]", "secret");
    await click("Open PDF");
    await thumbnailsShown(3);
    await text("3 pages");
  });

  test("the grid looks finished at the smallest and at a large window size", async () => {
    await openTool([fixtures.five], "Organise Pages");
    await thumbnailsShown(5);
    await clickCell(3);
    for (const [w, h] of [[900, 600], [1280, 800]]) {
      await resizeWindow(w, h);
      await shot(`organise-${w}x${h}`);
      // The pages never spill out of the grid's box.
      const spill = await s.execute(`const g = document.querySelector("[role=listbox]");
        return g.scrollWidth > g.clientWidth + 1`);
      assert.equal(spill, false);
    }
    // Every page deleted: the empty grid says how to go on, and Ctrl+Z brings the pages back.
    await click("All", ".organiser-chip");
    await click("Delete", ".organiser-button");
    await text("No pages left");
    await shot("organise-empty");
    // The Delete button is disabled now, so the focus has fallen back to the page.
    await s.execute(`document.activeElement?.blur()`);
    await press(["control", "z"]);
    await thumbnailsShown(5);
  });
});

// --- Split PDF --------------------------------------------------------------------------

describe("Split PDF with choices", () => {
  test("by ranges: the field says what is wrong as it is typed; a good range gives one PDF per range", async () => {
    await openTool([fixtures.five], "Split PDF");
    await text("5 pages");
    await click("By ranges", "label");
    await typeInto("input[placeholder='1-3, 5, 8-']", "1-9");
    await text("Page 9 does not exist: the document has 5 pages");
    assert.equal(await s.execute(`return [...document.querySelectorAll("button")].find((b) => b.innerText.includes("Split & Download"))?.disabled`), true);
    await typeInto("input[placeholder='1-3, 5, 8-']", "4-2");
    await text('"4-2" is reversed: write 2-4');
    await shot("split-ranges-error");
    await typeInto("input[placeholder='1-3, 5, 8-']", "1-2, 4-");
    await click("Split & Download as ZIP");
    const zip = await waitForDownload("five-split.zip");
    await savedNotice("five-split.zip");
    const entries = zipEntries(zip);
    assert.equal(entries.length, 2);
    const out = path.join(work, "split-ranges");
    run("unzip", "-q", "-o", zip, "-d", out);
    assert.deepEqual(entries.map((e) => pageCount(path.join(out, e))), [2, 2]);
  });

  test("at chosen points: a cut between pages 3 and 4 gives two parts", async () => {
    await openTool([fixtures.five], "Split PDF");
    await click("At chosen points", "label");
    await s.waitFor(`return document.querySelectorAll(".split-grid img.page-thumb").length === 5`, { timeout: 20000 });
    await click("", "button[aria-label='Cut after page 3']");
    await text("Parts: 1-3, 4-5");
    await shot("split-points", ".split-grid");
    await click("Split & Download as ZIP");
    const zip = await waitForDownload("five-split (1).zip").catch(() => waitForDownload("five-split.zip"));
    const out = path.join(work, "split-points");
    run("unzip", "-q", "-o", zip, "-d", out);
    assert.deepEqual(zipEntries(zip).map((e) => pageCount(path.join(out, e))), [3, 2]);
  });
});

// --- Merge PDFs and Convert Files -------------------------------------------------------

describe("Page ranges of Merge and Convert Files", () => {
  test("Merge shows each file's first page and takes a range per file", async () => {
    await chooseOnIntake([fixtures.five, fixtures.report]);
    await text("PDF Tools");
    await click("Merge PDFs", ".sidebar-entry");
    await s.waitFor(`const pictures = [...document.querySelectorAll(".pdf-merge-row img.page-thumb")];
      return pictures.length === 2 && pictures.every((i) => i.complete && i.naturalWidth > 0)`, { timeout: 20000 });
    const fieldOf = (name) =>
      s.execute(`const l = [...document.querySelectorAll("label")].find((x) => x.textContent === arguments[0]);
        return "#" + CSS.escape(l.htmlFor)`, `Pages of ${name}`);
    await typeInto(await fieldOf("report.pdf"), "4");
    await text("Page 4 does not exist: the document has 3 pages");
    await shot("merge-ranges-error");
    await typeInto(await fieldOf("report.pdf"), "2-3");
    await typeInto(await fieldOf("five.pdf"), "5, 1");
    await click("Merge & Download");
    const merged = await waitForDownload("merged.pdf");
    assert.deepEqual([1, 2, 3, 4].map((p) => pageText(merged, p)), ["Five page 5", "Five page 1", "Report page 2", "Report page 3"]);
  });

  test("Convert Files renders only the pages of its range", async () => {
    await chooseOnIntake([fixtures.five]);
    await text("Total pages: 5");
    await click("Page range", "label");
    const field = await s.execute(`const l = [...document.querySelectorAll("label")].find((x) => x.textContent === "Pages");
      return "#" + CSS.escape(l.htmlFor)`);
    await typeInto(field, "2-");
    await shot("to-images-range", field);
    await click("Convert & Download");
    const zip = await waitForDownload("five-images.zip");
    assert.equal(zipEntries(zip).length, 4);
  });
});

// --- the smallest window ----------------------------------------------------------------

describe("The page views at the smallest window", () => {
  test("Split's cuts and Merge's rows fit 900 × 600", async () => {
    await resizeWindow(900, 600);
    await openTool([fixtures.five], "Split PDF");
    await click("At chosen points", "label");
    await s.waitFor(`return document.querySelectorAll(".split-grid img.page-thumb").length === 5`, { timeout: 20000 });
    await shot("split-points-900x600", ".split-grid");
    await chooseOnIntake([fixtures.five, fixtures.report]);
    await text("PDF Tools");
    await click("Merge PDFs", ".sidebar-entry");
    await s.waitFor(`return document.querySelectorAll(".pdf-merge-row img.page-thumb").length === 2`, { timeout: 20000 });
    await shot("merge-900x600", ".pdf-merge-list");
    const spill = await s.execute(`return document.querySelector(".workspace__main").scrollWidth > document.querySelector(".workspace__main").clientWidth + 1`);
    assert.equal(spill, false);
  });
});
