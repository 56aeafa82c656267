// End-to-end run of Format & Resize, Batch Operations and Combine to PDF in the real host
// window (WebKitWebDriver under Xvfb), with images made here by ImageMagick and the saved
// files checked with identify, pdfinfo and qpdf.
// TARNWICK_BUILD names the build folder; TARNWICK_SHOTS, when set, receives screenshots.
//   node --test e2e/format-views.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import { readdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { closeApp, identify, openApp, pageHelpers, run, sleep, workDirs } from "./app-session.mjs";

const { work, dirs } = workDirs("tw-format-views-");

// Images made for this run.
const fixtures = {};
function makeImage(name, ...args) {
  const file = path.join(dirs.files, name);
  run("convert", ...args, file);
  return file;
}

let s;
const { chooseFiles, typeInto, text, click, alertText, acceptAlert, lines, waitForDownload, savedNotice, shot, chooseOnIntake } = pageHelpers(
  () => s,
  dirs,
);

before(async () => {
  fixtures.photo = makeImage("photo.jpg", "-size", "4000x3000", "gradient:#3366cc-#cc6633");
  fixtures.shot = makeImage("shot.png", "-size", "320x200", "plasma:fractal", "-seed", "7");
  fixtures.red = makeImage("red.png", "-size", "300x200", "xc:#c0392b");
  fixtures.green = makeImage("green.jpg", "-size", "200x300", "xc:#27ae60");
  fixtures.blue = makeImage("blue.gif", "-size", "120x120", "xc:#2980b9");
  fixtures.scan = makeImage("scan.tiff", "-size", "200x200", "xc:#8e44ad");
  fixtures.noted = makeImage("noted.jpg", "-size", "640x480", "plasma:fractal", "-seed", "3", "-set", "comment", "taken on the pier");
  fixtures.broken = path.join(dirs.files, "broken.png");
  writeFileSync(fixtures.broken, "this is not a PNG at all");

  s = await openApp(dirs);
});

after(() => closeApp(s, work));

// --- page helpers -----------------------------------------------------------------------

const fieldValue = (css) => s.execute("return document.querySelector(arguments[0]).value", css);

// No alert appears within a while.
async function noAlert(ms = 1500) {
  await sleep(ms);
  const t = await s.execute("return document.querySelector('[role=alertdialog]')?.textContent ?? null");
  assert.equal(t, null, `unexpected alert: ${t}`);
}

const downloads = () => readdirSync(dirs.downloads).sort();
const hasButton = (label) =>
  s.execute(`return [...document.querySelectorAll("button")].some((b) => b.innerText.includes(arguments[0]))`, label);

// From wherever the page is: back to the intake screen, then into the workspace with files,
// and, when named, a tool opened through "All Tools".
async function openWorkspace(files, tool) {
  await chooseOnIntake(files);
  await text("Image Tools");
  if (tool) {
    await click("All Tools");
    await text("Select Operation");
    await click(tool, ".tool-card");
  }
}

// --- the views --------------------------------------------------------------------------

describe("Format & Resize", () => {
  test("a 4000 × 3000 JPEG typed to width 800 gives an 800 × 600 photo-resized.jpeg", async () => {
    await openWorkspace([fixtures.photo]);
    await s.waitFor("return document.querySelector('#editor-width').value === '4000'", { timeout: 20000 });
    assert.equal(await fieldValue("#editor-height"), "3000");
    await shot("edit-ready");
    await typeInto("#editor-width", "800");
    assert.equal(await fieldValue("#editor-height"), "600");
    await click("Process & Download");
    const out = await waitForDownload("photo-resized.jpeg");
    await savedNotice("photo-resized.jpeg");
    assert.equal(identify(out), "JPEG 800 600");
    await text("File Saved Successfully");
    await shot("edit-saved");
  });

  test("saved again, the notice names the file the host wrote, with its counter", async () => {
    await click("Process & Download");
    await waitForDownload("photo-resized (1).jpeg");
    await savedNotice("photo-resized (1).jpeg");
    await s.waitFor(`return document.querySelector(".saved-notice__name")?.innerText === "photo-resized (1).jpeg"`, { timeout: 20000 });
  });

  test("WebP chosen for a PNG without resizing gives shot-resized.webp at its own size", async () => {
    await openWorkspace([fixtures.shot]);
    await s.waitFor("return document.querySelector('#editor-width').value === '320'", { timeout: 20000 });
    await click("PNG", ".format-tool__format-button");
    await text("Select File Format");
    await shot("edit-picker");
    await typeInto(".format-picker__search-field", " png");
    await text("No formats found matching your search");
    await shot("edit-picker-empty");
    await typeInto(".format-picker__search-field", "we");
    await shot("edit-picker-search");
    await click("WebP", ".format-picker__format");
    await text("WebP");
    await click("Process & Download");
    const out = await waitForDownload("shot-resized.webp");
    assert.equal(identify(out), "WEBP 320 200");
  });

  test("the 14 camera RAW formats are shown disabled with the reason and cannot be chosen", async () => {
    await click("WebP", ".format-tool__format-button");
    await click("RAW", ".format-picker__category");
    await text("Camera RAW formats can be read but not written");
    const raw = await s.execute(`return [...document.querySelectorAll(".format-picker__format")].map((b) => ({
      value: b.dataset.format,
      disabled: b.disabled,
      title: b.title,
      described: document.getElementById(b.getAttribute("aria-describedby") ?? "")?.innerText ?? null,
    }))`);
    assert.equal(raw.length, 14);
    for (const entry of raw) {
      assert.deepEqual(entry, {
        value: entry.value,
        disabled: true,
        title: "Camera RAW formats can be read but not written",
        described: "Camera RAW formats can be read but not written",
      });
    }
    await shot("edit-picker-raw");
    // A click on a disabled entry chooses nothing and leaves the picker open.
    await click("CR2 (Canon)", ".format-picker__format");
    assert.equal(await s.execute("return !!document.querySelector('.format-picker')"), true);
    // SVG and ICO stay offered.
    await click("All", ".format-picker__category");
    const offered = await s.execute(`return ["svg", "ico"].map((v) => document.querySelector('[data-format="' + v + '"]').disabled)`);
    assert.deepEqual(offered, [false, false]);
    await click("", ".format-picker button[aria-label=Close]");
    await text("WebP");
  });

  test("a TIFF input gets its real size from the worker", async () => {
    await openWorkspace([fixtures.scan]);
    await s.waitFor("return document.querySelector('#editor-width').value === '200'", { timeout: 20000 });
    assert.equal(await fieldValue("#editor-height"), "200");
    assert.equal(await s.execute("return document.querySelector('.format-tool__format-button').innerText.trim()"), "TIFF");
  });

  test("the quality reaches the encoder and Strip metadata drops the comment", async () => {
    await openWorkspace([fixtures.noted]);
    await s.waitFor("return document.querySelector('#editor-width').value === '640'", { timeout: 20000 });
    const setQuality = (value) =>
      s.execute(`const slider = document.querySelector("#editor-quality");
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(slider, arguments[0]);
        slider.dispatchEvent(new Event("input", { bubbles: true }));`, value);
    await setQuality("20");
    await text("20%");
    await click("Process & Download");
    const low = await waitForDownload("noted-resized.jpeg");
    assert.equal(run("identify", "-format", "%Q|%c", low), "20|");

    await setQuality("95");
    await click("Strip metadata", "label");
    await click("Process & Download");
    const high = await waitForDownload("noted-resized (1).jpeg");
    assert.equal(run("identify", "-format", "%Q|%c", high), "95|taken on the pier");
    assert.ok(statSync(high).size > statSync(low).size);
  });
});

describe("Tool picker", () => {
  for (const tool of ["Convert Format", "Resize Image", "Compress Image"]) {
    test(`"${tool}" opens the Format & Resize editor`, async () => {
      await openWorkspace([fixtures.shot], tool);
      await text("Process & Download");
      await s.waitFor("return document.querySelector('#editor-width').value === '320'", { timeout: 20000 });
      assert.equal(await s.execute("return document.querySelector('.workspace__heading').innerText"), tool);
    });
  }
});

describe("Batch Operations", () => {
  test("three images converted to WebP give three files, in list order", async () => {
    await openWorkspace([fixtures.red], "Batch Operations");
    await text("Images to Process (1)");
    await chooseFiles("[data-testid=image-list-chooser]", [fixtures.green, fixtures.blue]);
    await text("Process 3 Images");
    await shot("batch-ready");
    await click("WebP", ".format-tool__format-button");
    await text("Select File Format");
    await shot("batch-picker");
    await click("WebP", ".format-picker__format");
    const started = Date.now();
    await click("Process 3 Images");
    const names = ["red-convert.webp", "green-convert.webp", "blue-convert.webp"];
    const files = [];
    for (const name of names) files.push(await waitForDownload(name));
    await text("Process 3 Images");
    assert.deepEqual(files.map(identify), ["WEBP 300 200", "WEBP 200 300", "WEBP 120 120"]);
    // Saved one after another in list order, with no pause between them.
    const times = files.map((f) => statSync(f).mtimeMs);
    for (let i = 1; i < times.length; i++) assert.ok(times[i] >= times[i - 1], `${names[i]} saved before ${names[i - 1]}`);
    assert.ok(times[2] - times[0] < 450, `the saves took ${times[2] - times[0]} ms`);
    assert.ok(Date.now() - started < 20000);
  });

  test("resize keeps the chosen format and fits inside the box", async () => {
    await click("Resize", ".format-tool__choice");
    await typeInto("#batch-width", "0");
    await typeInto("#batch-height", "100");
    await shot("batch-resize");
    await click("Process 3 Images");
    const out = await waitForDownload("red-resize.webp");
    assert.equal(identify(out), "WEBP 150 100");
    await waitForDownload("blue-resize.webp");
    // One notice for the run, counting its files.
    await s.waitFor("const n = document.querySelector('.saved-notice'); return !!n && n.innerText.includes('3 files saved to Downloads')", { timeout: 20000 });
  });

  test("a broken second image stops the batch: one file and the alert once", async () => {
    await openWorkspace([fixtures.red], "Batch Operations");
    await chooseFiles("[data-testid=image-list-chooser]", [fixtures.broken, fixtures.green]);
    await text("Process 3 Images");
    await click("Compress", ".format-tool__choice");
    await shot("batch-compress");
    const before = downloads();
    await click("Process 3 Images");
    const alerted = await alertText();
    assert.match(alerted, /^Failed to process images\.\n\n\S.*\.$/);
    await acceptAlert();
    await noAlert();
    const added = downloads().filter((n) => !before.includes(n));
    assert.deepEqual(added, ["red-compress.webp"]);
    assert.equal((await lines("Batch operation failed:")).length, 1);
    await text("Process 3 Images");
  });
});

describe("Combine to PDF", () => {
  test("two images give a two-page red-combined.pdf", async () => {
    await openWorkspace([fixtures.red], "Combine to PDF");
    await text("Images to Combine (1)");
    await chooseFiles("[data-testid=image-list-chooser]", [fixtures.green]);
    await text("Images to Combine (2)");
    await shot("combine-ready");
    await click("Combine to PDF", ".format-tool__action");
    const out = await waitForDownload("red-combined.pdf");
    await savedNotice("red-combined.pdf");
    run("qpdf", "--check", out);
    const info = run("pdfinfo", out);
    assert.match(info, /Pages:\s+2/);
    assert.match(info, /Page size:\s+595\.2\d* x 841\.8\d*/);
  });

  test("an unreadable image in the list ends in the alert and saves nothing", async () => {
    await chooseFiles("[data-testid=image-list-chooser]", [fixtures.broken]);
    await text("Images to Combine (3)");
    await click("Landscape", ".format-tool__choice");
    const before = downloads();
    await click("Combine to PDF", ".format-tool__action");
    assert.equal(
      await alertText(),
      "Failed to combine images.\n\nCould not read broken.png: the file is not an image in a format that can be read.",
    );
    await acceptAlert();
    assert.equal((await lines("Failed to combine images:")).length, 1);
    await sleep(500);
    assert.deepEqual(downloads(), before);
    await shot("combine-failed");
  });
});
