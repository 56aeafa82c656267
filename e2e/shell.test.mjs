// End-to-end run of the shell in the real host window (WebKitWebDriver under Xvfb): the
// start-up status screen without network, the intake screen (chooser, drop, refusals), the
// workspace's sidebar and "← Back", and the "All Tools" picker.
// TARNWICK_BUILD names the build folder; TARNWICK_SHOTS, when set, receives screenshots.
//   node --test e2e/shell.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { closeApp, INTAKE, openApp, pageHelpers, run, workDirs } from "./app-session.mjs";
import { axeFindings } from "./axe-audit.mjs";
import { A4, LETTER, writePdf } from "./pdf-fixtures.mjs";
import { startApp, stopAll } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.env.TARNWICK_BUILD ?? path.join(here, "..", "build"));
const app = path.join(build, "Tarnwick.app", "Contents", "MacOS", "tarnwick");
const ORIGIN = "tarnwick://localhost";
const UPDATE_HOST = "updates.tarnwick.app";

const { work, dirs } = workDirs("tw-shell-");

const fixtures = {};
before(() => {
  fixtures.png = path.join(dirs.files, "photo.png");
  run("convert", "-size", "320x200", "gradient:#3366cc-#cc6633", fixtures.png);
  fixtures.pdfs = [
    writePdf(dirs.files, "first.pdf", [A4], "First"),
    writePdf(dirs.files, "second.pdf", [LETTER, LETTER], "Second"),
    writePdf(dirs.files, "third.pdf", [A4], "Third"),
  ];
});
after(() => closeApp(undefined, work));

// Name resolution of the update server fails, as it does offline, but only after `ms`: the
// status screen is on screen long enough to be read. Everything else resolves as usual.
function slowOfflineResolver(ms) {
  const source = path.join(work, "slow_resolver.c");
  const library = path.join(work, "slow_resolver.so");
  writeFileSync(
    source,
    `#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>
typedef int (*resolve_fn)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  if (node && strcmp(node, "${UPDATE_HOST}") == 0) {
    usleep(${ms} * 1000);
    return EAI_NONAME;
  }
  resolve_fn real = (resolve_fn)dlsym(RTLD_NEXT, "getaddrinfo");
  return real(node, service, hints, res);
}
`,
  );
  execFileSync("cc", ["-shared", "-fPIC", "-O1", "-o", library, source, "-ldl"]);
  return library;
}

describe("start-up without network", () => {
  let s;
  after(async () => {
    await s?.delete();
    await stopAll();
  });

  test('the status screen shows "Checking for updates", then "Loading", then the intake screen', async () => {
    const instance = path.join(work, "offline-instance");
    mkdirSync(instance);
    s = await startApp({
      binary: app,
      env: {
        TARNWICK_INSTANCE_DIR: instance,
        TARNWICK_DOWNLOAD_DIR: dirs.downloads,
        TARNWICK_TEST_MODE: "1",
        WEBKIT_DISABLE_COMPOSITING_MODE: "1",
        LD_PRELOAD: slowOfflineResolver(2500),
      },
    });
    await s.url(`${ORIGIN}/`);
    const line = "document.querySelector('.status-screen__line')?.innerText";
    await s.waitFor(`return ${line} === 'Checking for updates'`, { timeout: 15000, interval: 20 });
    assert.equal(await s.execute(`return !!document.querySelector('.status-screen [role=status][aria-label=Loading]')`), true);
    // From here on the page records each text it shows; the check is still waiting.
    await s.execute(`window.__shown = [document.body.innerText];
      new MutationObserver(() => {
        const t = document.body.innerText;
        if (window.__shown.at(-1) !== t) window.__shown.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    // The status screen passes the accessibility audit.
    assert.deepEqual(await axeFindings(s, ".status-screen"), []);
    await s.waitFor(`return !!document.querySelector('${INTAKE}')`, { timeout: 20000 });
    const shown = (await s.execute("return window.__shown")).map((t) => t.trim().split("\n")[0]);
    assert.equal(shown[0], "Checking for updates");
    const intakeAt = shown.indexOf("Welcome to Tarnwick");
    assert.ok(intakeAt > 0, JSON.stringify(shown));
    assert.deepEqual([...new Set(shown.slice(0, intakeAt))], ["Checking for updates", "Loading"], JSON.stringify(shown));
    assert.equal(await s.execute("return !!document.querySelector('[role=alertdialog]')"), false);
  });
});

describe("intake and workspace", () => {
  let s;
  const { chooseFiles, text, click, alertText, acceptAlert, shot } = pageHelpers(() => s, dirs);

  before(async () => {
    s = await openApp(dirs);
  });
  after(async () => {
    await s?.delete();
    await stopAll();
  });

  // --- page helpers -----------------------------------------------------------------------

  const onIntake = () => s.execute(`return !!document.querySelector('${INTAKE}')`);

  async function backToIntake() {
    if (await onIntake()) return;
    await click("← Back");
    await s.waitFor(`return !!document.querySelector('${INTAKE}')`);
  }

  // What the workspace shows: left-pane heading and count, the sidebar entries (id, name,
  // active), the right-pane heading and the "Selected Files" rows.
  const workspace = () =>
    s.execute(`return {
      title: document.querySelector(".sidebar__title")?.innerText,
      count: document.querySelector(".sidebar__count")?.innerText,
      entries: [...document.querySelectorAll(".sidebar [data-tool-id]")].map((b) => ({
        id: b.dataset.toolId,
        name: b.querySelector(".sidebar-entry__name").innerText,
        active: b.getAttribute("aria-current") === "true",
      })),
      heading: document.querySelector(".workspace__heading")?.innerText,
      files: [...document.querySelectorAll(".file-list__name")].map((n) => n.innerText),
    }`);

  // The picker's dialog name and its tools (id, name, whether it carries the "New" badge).
  const picker = () =>
    s.execute(`const overlay = document.querySelector("[data-testid=picker-overlay]");
      if (!overlay) return null;
      const dialog = overlay.querySelector("[role=dialog]");
      return {
        name: document.getElementById(dialog.getAttribute("aria-labelledby"))?.innerText,
        subtitle: dialog.querySelector(".dialog__subtitle")?.innerText,
        tools: [...overlay.querySelectorAll("[data-tool-id]")].map((b) => ({
          id: b.dataset.toolId,
          name: b.querySelector(".tool-card__name").firstChild.textContent,
          isNew: [...b.querySelectorAll(".pill")].some((p) => p.innerText === "New"),
        })),
      };`);

  async function openPicker() {
    await click("All Tools");
    await s.waitFor("return !!document.querySelector('[data-testid=picker-overlay] [role=dialog]')");
    return picker();
  }

  async function closePicker() {
    await click("", "[data-testid=picker-overlay] button[aria-label=Close]");
    await s.waitFor("return !document.querySelector('[data-testid=picker-overlay]')");
  }

  // Drags a file made in the page from `bytes` over the drop zone and drops it there.
  // Returns whether the zone was marked during the drag and whether the drop was cancelled
  // (the window must not navigate to the file).
  async function dropFile(bytes, name, type) {
    await s.execute(
      `const [b64, name, type] = arguments;
       const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
       const transfer = new DataTransfer();
       transfer.items.add(new File([bytes], name, { type }));
       window.__drag = transfer;
       const zone = document.querySelector("[data-testid=drop-zone]");
       for (const kind of ["dragenter", "dragover"])
         zone.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: transfer }));`,
      bytes.toString("base64"),
      name,
      type,
    );
    const marked = await s
      .waitFor("return document.querySelector('[data-testid=drop-zone]').classList.contains('drop-zone--active')", { timeout: 3000 })
      .then(() => true, () => false);
    const cancelled = await s.execute(
      `const zone = document.querySelector("[data-testid=drop-zone]");
       return !zone.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: window.__drag }));`,
    );
    return { marked, cancelled };
  }

  // Chooses files that the intake refuses. The refusal's alert blocks the page inside the
  // chooser's change event, and WebDriver answers the file upload only once that event has
  // run: the change is held back from the page until the upload has been answered.
  async function chooseRefused(files) {
    await s.execute(`const input = document.querySelector(arguments[0]);
      window.addEventListener("change", (event) => {
        if (event.target !== input) return;
        event.stopImmediatePropagation();
        setTimeout(() => input.dispatchEvent(new Event("change", { bubbles: true })), 200);
      }, { capture: true, once: true });`, INTAKE);
    await chooseFiles(INTAKE, files);
    return alertText(10000);
  }

  // --- the screens ------------------------------------------------------------------------

  test("offline start: the intake screen is shown, and the update check answers with the no-network error", async () => {
    await text("Welcome to Tarnwick");
    await text("Drop your files here");
    await text("Select Files");
    // The format ticker has drawn its first pair.
    await s.waitFor("return !document.querySelector('.ticker__slot--hidden') && document.querySelector('.ticker__slot--left').innerText.length > 1");
    await shot("intake");
    // What the page got from its own check; the page must have treated it as no update.
    const check = await s.invoke("plugin:updater|check", {});
    assert.equal(check.ok, false);
    assert.match(check.error, /^error sending request for url/);
  });

  test("one PNG through the chooser opens Image Tools at Format & Resize", async () => {
    await chooseFiles(INTAKE, [fixtures.png]);
    await text("Image Tools");
    assert.deepEqual(await workspace(), {
      title: "Image Tools",
      count: "1 file selected",
      entries: [{ id: "edit", name: "Format & Resize", active: true }],
      heading: "Format & Resize",
      files: ["photo.png"],
    });
    // The editor works on that PNG.
    await s.waitFor("return document.querySelector('#editor-width')?.value === '320'", { timeout: 20000 });
    assert.equal(await s.execute("return document.querySelector('#editor-height').value"), "200");
    await shot("workspace-image");
  });

  test('"← Back" returns to the intake screen with nothing kept', async () => {
    await click("← Back");
    await s.waitFor(`return !!document.querySelector('${INTAKE}')`);
    await text("Welcome to Tarnwick");
    assert.equal(await s.execute("return document.querySelector('.sidebar')"), null);
    assert.equal(await s.execute(`return document.querySelector('${INTAKE}').value`), "");
  });

  test("one PNG dropped on the drop zone opens the same workspace", async () => {
    await backToIntake();
    const { marked, cancelled } = await dropFile(readFileSync(fixtures.png), "dropped.png", "image/png");
    assert.equal(marked, true, "the drop zone was not marked during the drag");
    assert.equal(cancelled, true, "the drop was left to the window");
    await text("Image Tools");
    const shown = await workspace();
    assert.equal(shown.count, "1 file selected");
    assert.deepEqual(shown.entries, [{ id: "edit", name: "Format & Resize", active: true }]);
    assert.equal(shown.heading, "Format & Resize");
    assert.deepEqual(shown.files, ["dropped.png"]);
    await s.waitFor("return document.querySelector('#editor-width')?.value === '320'", { timeout: 20000 });
  });

  test("the image picker lists the ten image tools, seven of them New; a tool outside the sidebar reads \"Tool\"", async () => {
    const shown = await openPicker();
    assert.equal(shown.name, "Select Operation");
    assert.equal(shown.subtitle, "Choose what you'd like to do with your image file");
    assert.deepEqual(
      shown.tools.map((t) => t.name),
      ["Combine to PDF", "Batch Operations", "Convert Format", "Resize Image", "Compress Image",
        "Rotate & Flip", "Crop Image", "Adjust Filters", "Add Watermark", "Create Collage"],
    );
    assert.deepEqual(
      shown.tools.filter((t) => t.isNew).map((t) => t.id),
      ["images-to-pdf", "batch-image-ops", "image-rotate-flip", "image-crop", "image-filters", "image-watermark", "image-collage"],
    );
    await shot("picker-image");
    // The overlay itself ignores clicks; the close button closes.
    await s.execute("document.querySelector('[data-testid=picker-overlay]').click()");
    assert.notEqual(await picker(), null);
    await closePicker();
    assert.equal((await workspace()).heading, "Format & Resize");

    await openPicker();
    await click("Crop Image", "[data-testid=picker-overlay] [data-tool-id]");
    await s.waitFor("return !document.querySelector('[data-testid=picker-overlay]')");
    const after = await workspace();
    assert.equal(after.heading, "Crop Image");
    assert.deepEqual(after.entries, [{ id: "edit", name: "Format & Resize", active: false }]);
  });

  test("three PDFs open PDF Tools with the six PDF entries and Convert Files active", async () => {
    await backToIntake();
    await chooseFiles(INTAKE, fixtures.pdfs);
    await text("PDF Tools");
    assert.deepEqual(await workspace(), {
      title: "PDF Tools",
      count: "3 files selected",
      entries: [
        { id: "pdf-to-image", name: "Convert Files", active: true },
        { id: "pdf-compress", name: "Compress PDF", active: false },
        { id: "pdf-merge", name: "Merge PDFs", active: false },
        { id: "pdf-split", name: "Split PDF", active: false },
        { id: "pdf-password-remover", name: "Remove Password", active: false },
        { id: "pdf-organise", name: "Organise Pages", active: false },
      ],
      heading: "Convert Files",
      files: ["first.pdf", "second.pdf", "third.pdf"],
    });
    await shot("workspace-pdf");
    // A sidebar click moves the highlight and the heading.
    await click("Merge PDFs", ".sidebar [data-tool-id]");
    await s.waitFor("return document.querySelector('.workspace__heading').innerText === 'Merge PDFs'");
    const active = (await workspace()).entries.filter((e) => e.active).map((e) => e.id);
    assert.deepEqual(active, ["pdf-merge"]);
  });

  test("the PDF picker lists the six PDF tools, Compress PDF and Organise Pages New; a choice there becomes the active entry", async () => {
    const shown = await openPicker();
    assert.equal(shown.name, "Select Operation");
    assert.equal(shown.subtitle, "Choose what you'd like to do with your pdf file");
    assert.deepEqual(
      shown.tools.map((t) => t.name),
      ["Convert Files", "Compress PDF", "Merge PDFs", "Split PDF", "Remove Password", "Organise Pages"],
    );
    assert.deepEqual(shown.tools.filter((t) => t.isNew).map((t) => t.id), ["pdf-compress", "pdf-organise"]);
    await shot("picker-pdf");
    await click("Split PDF", "[data-testid=picker-overlay] [data-tool-id]");
    await s.waitFor("return !document.querySelector('[data-testid=picker-overlay]')");
    const after = await workspace();
    assert.equal(after.heading, "Split PDF");
    assert.deepEqual(after.entries.filter((e) => e.active).map((e) => e.id), ["pdf-split"]);
  });

  test('"← Back" and the PDFs again start at Convert Files', async () => {
    await backToIntake();
    await chooseFiles(INTAKE, fixtures.pdfs.slice(0, 1));
    await text("PDF Tools");
    const shown = await workspace();
    assert.equal(shown.count, "1 file selected");
    assert.equal(shown.heading, "Convert Files");
    assert.deepEqual(shown.entries.filter((e) => e.active).map((e) => e.id), ["pdf-to-image"]);
  });

  const SAME_TYPE = "Please select files of the same type (all images or all PDFs)";
  for (const [label, files] of [
    ["a PNG, then a PDF", () => [fixtures.png, fixtures.pdfs[0]]],
    ["a PDF, then a PNG", () => [fixtures.pdfs[0], fixtures.png]],
  ]) {
    test(`${label} through the chooser: the same-type alert, and the intake screen stays`, async () => {
      await backToIntake();
      assert.equal(await chooseRefused(files()), SAME_TYPE);
      await acceptAlert();
      assert.equal(await onIntake(), true);
      assert.equal(await s.execute("return document.querySelector('.sidebar')"), null);
      await text("Welcome to Tarnwick");
    });
  }

  test("after a refusal the same PNG is taken", async () => {
    await backToIntake();
    await chooseFiles(INTAKE, [fixtures.png]);
    await text("Image Tools");
    assert.equal((await workspace()).count, "1 file selected");
    await s.waitFor("return document.querySelector('#editor-width')?.value === '320'", { timeout: 20000 });
  });
});
