// The keyboard overview and About in the real window, reached by keyboard and from the
// sidebar, and the pictures of README, docs/USER.md and the AppStream metainfo: with
// TARNWICK_DOCS_SHOTS set (docs/screenshots), every screen is written there. The pictures
// use real photos and a real PDF from Debian packages when they are installed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { axeFindings } from "./axe-audit.mjs";
import { closeApp, openApp, pageHelpers, run, sleep, workDirs } from "./app-session.mjs";
import { A4, writePdf } from "./pdf-fixtures.mjs";

const { work, dirs } = workDirs("tarnwick-help-");
let s;
const h = pageHelpers(() => s, dirs);
const docsShots = process.env.TARNWICK_DOCS_SHOTS;
const files = {};

// A real file where its package is installed, else one made here.
function fixture(name, real, make) {
  const file = path.join(dirs.files, name);
  if (existsSync(real)) run("cp", real, file);
  else make(file);
  return file;
}

before(async () => {
  files.flower = fixture("flower.jpg", "/usr/share/backgrounds/mate/nature/YellowFlower.jpg", (f) =>
    run("convert", "-size", "1600x1000", "plasma:gold-green", f),
  );
  files.ladybird = fixture("ladybird.jpg", "/usr/share/backgrounds/mate/nature/LadyBird.jpg", (f) =>
    run("convert", "-size", "1600x1000", "plasma:red-black", f),
  );
  files.manual = fixture("manual.pdf", "/usr/share/doc/asymptote/asyRefCard.pdf", (f) =>
    writePdf(path.dirname(f), path.basename(f), [A4, A4], "Manual"),
  );
  files.notes = writePdf(dirs.files, "notes.pdf", [A4], "Notes");
  s = await openApp(dirs);
});

after(() => closeApp(s, work));

async function press(...keys) {
  const actions = [];
  for (const key of keys) actions.push({ type: "keyDown", value: key });
  for (const key of [...keys].reverse()) actions.push({ type: "keyUp", value: key });
  await s.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await s.command("DELETE", "/actions");
}
// Keys through the X server, so GTK's own key handling (its F1 help binding included) sees
// them before the page does.
const keyboard = (...chords) => execFileSync("python3", [path.join(path.dirname(fileURLToPath(import.meta.url)), "x11_keys.py"), ...chords]);
const KEY = { F1: "\uE031", Control: "\uE009", Shift: "\uE008", Escape: "\uE00C" };

async function docsShot(name) {
  if (!docsShots) return;
  mkdirSync(docsShots, { recursive: true });
  await sleep(600);
  const rect = await s.windowRect();
  run("import", "-window", "root", "-crop", `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, "+repage",
    path.join(docsShots, `${name}.png`));
}

const dialogNamed = (name) =>
  s.waitFor(
    `return [...document.querySelectorAll('[role=dialog]')].some((d) => d.querySelector('h2')?.textContent === arguments[0])`,
    { timeout: 10000 },
    name,
  );
const noDialog = () => s.waitFor("return !document.querySelector('[role=dialog]')", { timeout: 5000 });

describe("help", () => {
  test("F1 and Ctrl+? open the keyboard overview on the start screen; Escape closes it", async () => {
    await docsShot("intake");
    await s.invoke("plugin:window|set_focus", { label: "main" });
    keyboard("F1");
    await dialogNamed("Keyboard Keys");
    assert.deepEqual(await axeFindings(s), []);
    await docsShot("keyboard-keys");
    await press(KEY.Escape);
    await noDialog();
    keyboard("Control_L+Shift_L+slash");
    await dialogNamed("Keyboard Keys");
    await h.click("About Tarnwick");
    await dialogNamed("Tarnwick");
    await h.text("Version 2.0.6");
    await h.text("MIT License");
    // The build's libraries and the web view the host runs.
    await s.waitFor("return /ImageMagick\\s*\\d/.test(document.body.innerText) && /WebKitGTK\\s*2\\./.test(document.body.innerText)");
    assert.deepEqual(await axeFindings(s), []);
    await docsShot("about");
    await press(KEY.Escape);
    await noDialog();
  });

  test("the sidebar's foot leads to both", async () => {
    await h.chooseOnIntake([files.flower]);
    await h.text("Image Tools");
    await h.click("Keyboard keys", ".help-buttons button");
    await dialogNamed("Keyboard Keys");
    await press(KEY.Escape);
    await h.click("About", ".help-buttons button");
    await dialogNamed("Tarnwick");
    await press(KEY.Escape);
    await noDialog();
  });
});

describe("the pictures of the guide", { skip: !docsShots && "TARNWICK_DOCS_SHOTS is not set" }, () => {
  const imageTools = [
    ["image-convert", "Convert Format"],
    ["image-compress", "Compress Image"],
    ["image-rotate", "Rotate & Flip"],
    ["image-crop", "Crop Image"],
    ["image-filters", "Adjust Filters"],
    ["image-watermark", "Add Watermark"],
  ];
  test("the image tools", async () => {
    await h.chooseOnIntake([files.flower]);
    await h.text("Image Tools");
    await sleep(1500);
    await docsShot("image-workspace");
    for (const [name, tool] of imageTools) {
      await h.openImageTool(files.flower, tool);
      await h.text(tool);
      await docsShot(name);
    }
    for (const [name, tool] of [["image-batch", "Batch Operations"], ["image-collage", "Create Collage"], ["image-to-pdf", "Combine to PDF"]]) {
      await h.chooseOnIntake([files.flower, files.ladybird]);
      await h.text("Image Tools");
      await h.click("All Tools");
      await h.text("Select Operation");
      await h.click(tool, ".tool-card");
      await docsShot(name);
    }
  });

  test("the PDF tools", async () => {
    for (const [name, tool] of [["pdf-workspace", null], ["pdf-compress", "Compress PDF"], ["pdf-merge", "Merge PDFs"],
      ["pdf-split", "Split PDF"], ["pdf-organise", "Organise Pages"], ["pdf-remove-password", "Remove Password"]]) {
      await h.chooseOnIntake(name === "pdf-merge" ? [files.manual, files.notes] : [files.manual]);
      await h.text("PDF Tools");
      if (tool) {
        await h.click("All Tools");
        await h.text("Select Operation");
        await h.click(tool, ".tool-card");
      }
      await sleep(1500); // page previews
      await docsShot(name);
    }
  });
});
