// End-to-end run of the PDF views in the real host window (WebKitWebDriver under Xvfb),
// with PDFs made here and the saved files checked with pdfinfo, qpdf, unzip and identify.
// TARNWICK_BUILD names the build folder; TARNWICK_SHOTS, when set, receives screenshots.
//   node --test e2e/pdf-views.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import { statSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { closeApp, openApp, pageHelpers, run, workDirs } from "./app-session.mjs";
import { A4, LEGAL, LETTER, LETTER_LANDSCAPE, encryptPdf, writePdf } from "./pdf-fixtures.mjs";

const { work, dirs } = workDirs("tw-pdf-views-");

const fixtures = {};
let s;
const { chooseFiles, typeInto, text, click, alertText: alertWithin, acceptAlert, lines, waitForDownload, savedNotice, shot, chooseOnIntake } = pageHelpers(
  () => s,
  dirs,
);

before(async () => {
  const f = dirs.files;
  fixtures.report = writePdf(f, "report.pdf", [A4, A4, A4], "Report");
  fixtures.long = writePdf(f, "long.pdf", Array(24).fill(A4), "Long");
  fixtures.five = writePdf(f, "five.pdf", [LETTER, LETTER, LEGAL, LETTER_LANDSCAPE, A4], "Five");
  fixtures.letterLegal = writePdf(f, "mixed.pdf", [LETTER, LEGAL, LETTER_LANDSCAPE], "Mixed");
  const plain = writePdf(f, "statement-plain.pdf", [LETTER, LETTER], "Statement");
  fixtures.statement = encryptPdf(plain, path.join(f, "Statement March.pdf"), "march-2024", "bank-owner");
  fixtures.locked = encryptPdf(fixtures.report, path.join(f, "locked.pdf"), "secret", "owner");

  s = await openApp(dirs);
});

after(() => closeApp(s, work));

// --- page helpers -----------------------------------------------------------------------

const buttonDisabled = (label) =>
  s.execute(`return [...document.querySelectorAll("button")].find((b) => b.innerText.includes(arguments[0]))?.disabled ?? null`, label);

const alertText = () => alertWithin(20000);

// From wherever the page is: back to the intake screen, then into the workspace with files.
async function openWorkspace(files, tool) {
  await chooseOnIntake(files);
  await text("PDF Tools");
  if (tool) {
    await click(tool, ".sidebar-entry");
    // Views load on first use.
    await s.waitFor("return !!document.querySelector('.pdf-tool')");
  }
}

// The size text the page shows ("1.32 KB").
function fileSizeText(bytes) {
  if (bytes === 0) return "0 Bytes";
  const i = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), 3);
  return `${Math.round((bytes / 1024 ** i) * 100) / 100} ${["Bytes", "KB", "MB", "GB"][i]}`;
}

const pageCount = (file) => Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", file))[1]);
const zipEntries = (file) =>
  run("unzip", "-Z1", file).split("\n").filter(Boolean);

// --- the views --------------------------------------------------------------------------

describe("Convert Files", () => {
  test("all pages of a 3-page PDF as PNG give report-images.zip with three entries in order", async () => {
    await openWorkspace([fixtures.report]);
    await text("Total pages: 3");
    await shot("pdf-to-image-ready");
    await click("Convert & Download");
    const zip = await waitForDownload("report-images.zip");
    await savedNotice("report-images.zip");
    assert.deepEqual(zipEntries(zip), ["report-page-1.png", "report-page-2.png", "report-page-3.png"]);
    await text("File Saved Successfully");
    await shot("pdf-to-image-saved");
    const logged = (await lines("[PDF Converter]")).map(([, l]) => l);
    assert.ok(logged.includes("[PDF Converter] PDF loaded successfully. Pages: 3"), logged.join("\n"));
    assert.ok(logged.includes("[PDF Converter] Rendering page 2..."), logged.join("\n"));
    assert.ok(logged.includes("[PDF Converter] ZIP file downloaded successfully: report-images.zip"));
  });

  test("the first page only gives report-page-1.png at scale 2", async () => {
    await click("First page only", "label");
    await click("Convert & Download");
    const png = await waitForDownload("report-page-1.png");
    // A4 at scale 2: 1190.56 × 1683.78 points, truncated.
    assert.equal(run("identify", "-format", "%m %w %h", png), "PNG 1190 1683");
  });

  test("a format from the picker names and encodes the image", async () => {
    await click("PNG", ".pdf-select-button");
    await text("Select File Format");
    await shot("pdf-to-image-picker");
    await click("JPEG", ".dialog button");
    await click("Convert & Download");
    const jpeg = await waitForDownload("report-page-1.jpeg");
    assert.equal(run("identify", "-format", "%m", jpeg), "JPEG");
  });

  test("a long conversion shows the page progress the worker reports", async () => {
    await openWorkspace([fixtures.long]);
    await text("Total pages: 24");
    await s.execute(`const slider = document.querySelector("#pdf-scale");
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      set.call(slider, "4"); slider.dispatchEvent(new Event("input", {bubbles: true}));`);
    await text("4x");
    await click("Convert & Download");
    await s.waitFor(`return /Page \\d+ of 24/.test(document.querySelector(".pdf-progress")?.innerText ?? "")`, { timeout: 20000 });
    await shot("pdf-to-image-progress");
    const zip = await waitForDownload("long-images.zip");
    assert.equal(zipEntries(zip).length, 24);
  });

  test("a password-protected PDF fails to load and keeps the button disabled", async () => {
    await openWorkspace([fixtures.locked]);
    await text("Failed to load PDF file");
    const details = await s.execute("return document.querySelector('.pdf-box--error .pdf-box__details')?.innerText ?? ''");
    assert.ok(details.length > 0, "the error box has details");
    assert.equal(await buttonDisabled("Convert & Download"), true);
    await shot("pdf-to-image-error");
  });
});

describe("Merge PDFs", () => {
  test("3 and 5 pages give an 8-page merged.pdf in the shown order", async () => {
    await openWorkspace([fixtures.report, fixtures.five], "Merge PDFs");
    await text("Files to Merge (2)");
    await click("↑", "li:nth-child(2) button");
    await shot("pdf-merge");
    await click("Merge & Download");
    const merged = await waitForDownload("merged.pdf");
    await savedNotice("merged.pdf");
    assert.equal(pageCount(merged), 8);
    run("qpdf", "--check", merged);
    // five.pdf first: its first page is Letter.
    assert.match(run("pdfinfo", "-f", "1", "-l", "1", merged), /Page\s+1 size:\s+612 x 792/);
    assert.match(run("pdfinfo", "-f", "6", "-l", "6", merged), /Page\s+6 size:\s+595\.2\d* x 841\.8\d*/);
  });

  test("a password-protected second file is named in the alert, as retrying cannot help", async () => {
    await openWorkspace([fixtures.report, fixtures.locked], "Merge PDFs");
    await text("Files to Merge (2)");
    await click("Merge & Download");
    assert.equal(
      await alertText(),
      "Failed to merge PDFs.\n\nlocked.pdf is protected by a password; remove the password first.",
    );
    await shot("pdf-merge-protected-alert");
    await acceptAlert();
    assert.equal((await lines("Failed to merge PDFs:")).length, 1);
  });
});

describe("Split PDF", () => {
  test("a 3-page PDF gives report-split.zip with three one-page PDFs", async () => {
    await openWorkspace([fixtures.report], "Split PDF");
    await text("Split & Download as ZIP");
    await shot("pdf-split");
    await click("Split & Download as ZIP");
    const zip = await waitForDownload("report-split.zip");
    await savedNotice("report-split.zip");
    assert.deepEqual(zipEntries(zip), ["report-page-1.pdf", "report-page-2.pdf", "report-page-3.pdf"]);
    const out = path.join(work, "split");
    run("unzip", "-q", "-o", zip, "-d", out);
    for (const entry of zipEntries(zip)) assert.equal(pageCount(path.join(out, entry)), 1);
  });

  test("an encrypted PDF is refused with the alert", async () => {
    await openWorkspace([fixtures.locked], "Split PDF");
    await click("Split & Download as ZIP");
    assert.equal(await alertText(), "Failed to split PDF.\n\nThe PDF is encrypted.");
    await acceptAlert();
  });
});

describe("Compress PDF", () => {
  test("a text PDF is analysed as text-heavy and keeps its text and pages in -compressed.pdf", async () => {
    await openWorkspace([fixtures.letterLegal], "Compress PDF");
    await text("Content Analysis");
    await text("📄 Text-Heavy");
    await shot("pdf-compress-analysed");
    await click("Compress & Preview");
    await text("✓ Compression Complete!");
    await shot("pdf-compress-result", ".pdf-panel--success");
    await click("Download Compressed PDF");
    const out = await waitForDownload("mixed-compressed.pdf");
    await savedNotice("mixed-compressed.pdf");
    // The panel shows the real sizes.
    const figures = await s.execute(
      `return [...document.querySelectorAll(".pdf-panel--success .pdf-figure__value")].map((v) => v.innerText)`,
    );
    assert.deepEqual(figures.slice(0, 2), [
      fileSizeText(statSync(fixtures.letterLegal).size),
      fileSizeText(statSync(out).size),
    ]);
    assert.equal(pageCount(out), 3);
    // Auto keeps the document: its pages keep their sizes and their text.
    assert.match(run("pdfinfo", "-f", "2", "-l", "2", out), /Page\s+2 size:\s+612 x 1008/);
    assert.match(run("pdftotext", out, "-"), /Mixed page 3/);
    const logged = (await lines("[PDF Compress")).map(([, l]) => l);
    assert.ok(logged.includes("[PDF Compress] Using keep-text strategy"), logged.join("\n"));

    // Page images of this small text file would be larger: the original is offered instead.
    await click("Try Different Settings");
    await click("Standard (High Quality)", "label");
    await click("Compress & Preview");
    await text("Not smaller: your original is unchanged");
    await shot("pdf-compress-not-smaller");
    await click("Download Original PDF");
    const original = await waitForDownload("mixed.pdf");
    assert.equal(statSync(original).size, statSync(fixtures.letterLegal).size);
  });

  test("a password-protected PDF asks for its password; a wrong one fails, the right one compresses", async () => {
    await openWorkspace([fixtures.locked], "Compress PDF");
    await text("⚙️ Hybrid");
    await text("✓ This PDF is password protected");
    await typeInto("#compress-password", "wrong");
    // Pressed as a user does, with the button scrolled into view at the foot of the window.
    await s.execute(`[...document.querySelectorAll("button")].find((b) => b.innerText.includes("Compress & Preview")).scrollIntoView({ block: "end" })`);
    const scrolled = await s.execute(`return document.querySelector(".pdf-tool").getBoundingClientRect().top < 0`);
    assert.equal(scrolled, true, "the tool's top must be out of view for this check");
    await click("Compress & Preview");
    await text("Failed to compress PDF");
    await text("Keep text compression failed: ");
    // The box heads the tool, above the button at the foot of a scrolled view: it comes into view.
    await s.waitFor(`const r = document.querySelector(".pdf-box--error").getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight`);
    await shot("pdf-compress-error");
    await typeInto("#compress-password", "secret");
    await click("Compress & Preview");
    await text("✓ Compression Complete!");
    await shot("pdf-compress-password-result");
  });
});

describe("Remove Password", () => {
  test("a wrong password alerts and keeps the text; the right one saves an unlocked copy", async () => {
    await openWorkspace([fixtures.statement], "Remove Password");
    await text("✓ This PDF is password protected");
    await chooseFiles("#pdf-password", ["wrong"]);
    await click("Remove Password & Download");
    assert.equal(await alertText(), "Failed to remove password. The password may be incorrect.\n\nIncorrect password.");
    await acceptAlert();
    assert.equal(await s.execute("return document.querySelector('#pdf-password').value"), "wrong");

    await s.execute(`const field = document.querySelector('#pdf-password');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(field, ''); field.dispatchEvent(new Event('input', {bubbles: true}));`);
    await chooseFiles("#pdf-password", ["march-2024"]);
    await click("Show");
    await shot("pdf-password-protected");
    await click("Remove Password & Download");
    const out = await waitForDownload("Statement_March-unlocked.pdf");
    await savedNotice("Statement_March-unlocked.pdf");
    assert.match(run("pdfinfo", out), /Encrypted:\s+no/);
    assert.equal(pageCount(out), 2);
  });

  test("an unencrypted PDF shows only the no-protection box", async () => {
    await openWorkspace([fixtures.report], "Remove Password");
    await text("No password protection detected");
    assert.equal(await s.execute("return !!document.querySelector('#pdf-password')"), false);
    await shot("pdf-password-unprotected");
  });
});
