// End-to-end run of Combine to PDF in the real host window (WebKitWebDriver under Xvfb): a
// phone-style JPEG stored sideways with EXIF orientation 6, a HEIC, a TIFF and an SVG go into
// one PDF, which is checked with qpdf, pdfimages and pdftoppm; an unreadable file in the list
// fails the run with its name and saves nothing.
// TARNWICK_BUILD names the build folder; TARNWICK_SHOTS, when set, receives screenshots.
//   node --test e2e/combine-pdf.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { closeApp, openApp, pageHelpers, run, sleep, workDirs } from "./app-session.mjs";

const { work, dirs } = workDirs("tw-combine-pdf-");
const file = (name) => path.join(dirs.files, name);
const fixtures = {};

let s;
const { chooseFiles, text, click, alertText, acceptAlert, lines, waitForDownload, savedNotice, shot, chooseOnIntake } =
  pageHelpers(
  () => s,
  dirs,
);

// An APP1 segment holding only EXIF orientation `value`, put after the JPEG's SOI marker.
function withOrientation(jpeg, value) {
  const tiff = [0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, value, 0, 0, 0, 0, 0, 0];
  const body = [...Buffer.from("Exif\0\0", "binary"), ...tiff];
  const app1 = Buffer.from([0xff, 0xe1, 0, body.length + 2, ...body]);
  return Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]);
}

// The colour at a point of page `n`, drawn at 72 dpi (one pixel a point).
function pageColour(pdf, n, x, y) {
  const prefix = path.join(dirs.files, `page-${n}`);
  run("pdftoppm", "-r", "72", "-f", String(n), "-l", String(n), "-singlefile", "-png", pdf, prefix);
  const text = run("convert", `${prefix}.png`, "-format", `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, "info:");
  return text.split(",").map(Number);
}

function assertNear(actual, expected, what) {
  const far = actual.some((v, i) => Math.abs(v - expected[i]) > 40);
  assert.ok(!far, `${what}: ${actual} instead of about ${expected}`);
}

const mm = 72 / 25.4;
const downloads = () => readdirSync(dirs.downloads).sort();

before(async () => {
  // Shown 800 × 600: red, green above blue, yellow. Stored turned a quarter back (600 × 800),
  // as a phone keeps it, with orientation 6 telling viewers to turn it clockwise.
  const upright = file("upright.png");
  run("convert", "-size", "400x300", "xc:red", "xc:lime", "+append", "(", "-size", "400x300", "xc:blue", "xc:yellow", "+append", ")", "-append", upright);
  const stored = file("stored.jpg");
  run("convert", upright, "-rotate", "-90", "-quality", "92", stored);
  fixtures.phone = file("phone.jpg");
  writeFileSync(fixtures.phone, withOrientation(readFileSync(stored), 6));
  assert.equal(run("identify", "-format", "%w %h %[orientation]", fixtures.phone), "600 800 RightTop");

  fixtures.heic = file("sky.heic");
  run("convert", "-size", "300x200", "gradient:#3366cc-#99ccff", fixtures.heic);
  fixtures.tiff = file("scan.tiff");
  run("convert", "-size", "200x300", "xc:#8e44ad", fixtures.tiff);
  fixtures.svg = file("badge.svg");
  writeFileSync(
    fixtures.svg,
    `<svg xmlns="http://www.w3.org/2000/svg" width="300" height="150"><rect width="300" height="150" fill="#27ae60"/><circle cx="150" cy="75" r="50" fill="#f1c40f"/></svg>`,
  );
  fixtures.broken = file("holiday.heic");
  writeFileSync(fixtures.broken, "this is not a HEIC image at all");

  s = await openApp(dirs);
});

after(() => closeApp(s, work));

describe("Combine to PDF", () => {
  let pdf;

  test("a sideways-stored phone JPEG, a HEIC, a TIFF and an SVG give four pages", async () => {
    await chooseOnIntake([fixtures.phone, fixtures.heic, fixtures.tiff, fixtures.svg]);
    await text("Image Tools");
    await click("All Tools");
    await text("Select Operation");
    await click("Combine to PDF", ".tool-card");
    await text("Images to Combine (4)");
    await shot("combine-four-formats");
    await click("Combine to PDF", ".format-tool__action");
    pdf = await waitForDownload("phone-combined.pdf");
    await savedNotice("phone-combined.pdf");
    run("qpdf", "--check", pdf);
    assert.match(run("pdfinfo", pdf), /Pages:\s+4/);
    await shot("combine-four-saved");
  });

  test("the JPEG goes in as stored and is shown upright, as wide as the box", () => {
    const list = run("pdfimages", "-list", pdf).trim().split("\n").slice(2).map((l) => l.trim().split(/\s+/));
    // page, num, type, width, height, color, comp, bpc, enc
    assert.deepEqual(list.map((r) => [r[0], r[3], r[4], r[8]]).slice(0, 1), [["1", "600", "800", "jpeg"]]);
    assert.deepEqual(list.filter((r) => r[2] === "image").map((r) => [r[0], r[3], r[4]]), [
      ["1", "600", "800"],
      ["2", "300", "200"],
      ["3", "200", "300"],
      ["4", "300", "150"],
    ]);
    // Shown 800 × 600 in the 190 × 277 mm box: 190 × 142.5 mm from (10, 77.25).
    const at = (u, v) => [Math.round((10 + 190 * u) * mm), Math.round((77.25 + 142.5 * v) * mm)];
    const expected = [
      [[0.25, 0.25], [255, 0, 0]],
      [[0.75, 0.25], [0, 255, 0]],
      [[0.25, 0.75], [0, 0, 255]],
      [[0.75, 0.75], [255, 255, 0]],
    ];
    for (const [[u, v], colour] of expected) assertNear(pageColour(pdf, 1, ...at(u, v)), colour, `page 1 at ${u}, ${v}`);
    // Just above the box the page is white: the photo is not standing in a portrait box.
    assertNear(pageColour(pdf, 1, Math.round(105 * mm), Math.round(70 * mm)), [255, 255, 255], "above the photo");
  });

  test("the TIFF and the SVG show their colours", () => {
    assertNear(pageColour(pdf, 3, Math.round(105 * mm), Math.round(148 * mm)), [0x8e, 0x44, 0xad], "TIFF page");
    assertNear(pageColour(pdf, 4, Math.round(105 * mm), Math.round(148 * mm)), [0xf1, 0xc4, 0x0f], "SVG circle");
    assertNear(pageColour(pdf, 4, Math.round(20 * mm), Math.round(148 * mm)), [0x27, 0xae, 0x60], "SVG ground");
  });

  test("an unreadable file in the list fails the run with its name and saves nothing", async () => {
    await chooseFiles("[data-testid=image-list-chooser]", [fixtures.broken]);
    await text("Images to Combine (5)");
    const before = downloads();
    await click("Combine to PDF", ".format-tool__action");
    assert.equal(
      await alertText(),
      "Failed to combine images.\n\nCould not read holiday.heic: the file is not an image in a format that can be read.",
    );
    await acceptAlert();
    assert.equal((await lines("Failed to combine images:")).length, 1);
    await sleep(500);
    assert.deepEqual(downloads(), before);
    await shot("combine-unreadable");
  });
});
