// What the view suites share: the app started on a private instance and Downloads folder,
// and the page helpers they drive it with (file chooser, clicks, alerts, console lines,
// downloads, screenshots).
// TARNWICK_BUILD names the build folder; TARNWICK_SHOTS, when set, receives screenshots;
// TARNWICK_TRACE, when set, prints each step.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { removeDir, startApp, stopAll, tempDir } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.env.TARNWICK_BUILD ?? path.join(here, "..", "build"));
const app = path.join(build, "Tarnwick.app", "Contents", "MacOS", "tarnwick");
const shots = process.env.TARNWICK_SHOTS;
const ORIGIN = "tarnwick://localhost";
export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const INTAKE = "[data-testid=file-chooser]";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const trace = process.env.TARNWICK_TRACE ? (...a) => console.error("[e2e]", ...a) : () => {};
export const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: "utf8" });
export const identify = (file) => run("identify", "-format", "%m %w %h", `${file}[0]`);

// A fresh work folder with the instance, Downloads and input-file folders of one suite.
export function workDirs(prefix) {
  const work = tempDir(prefix);
  const dirs = {
    instance: path.join(work, "instance"),
    downloads: path.join(work, "downloads"),
    files: path.join(work, "files"),
  };
  for (const d of Object.values(dirs)) mkdirSync(d);
  return { work, dirs };
}

// Starts the app on the suite's folders and waits for the intake screen. The page's console
// lines are kept (as [level, text]) where `lines` reads them.
export async function openApp(dirs, extraEnv = {}) {
  const s = await startApp({
    binary: app,
    env: {
      TARNWICK_INSTANCE_DIR: dirs.instance,
      TARNWICK_DOWNLOAD_DIR: dirs.downloads,
      TARNWICK_TEST_MODE: "1",
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      ...extraEnv,
    },
  });
  await s.url(`${ORIGIN}/`);
  await s.waitFor("return document.readyState === 'complete'");
  // The start-up sequence runs before the intake screen appears.
  await s.waitFor(`return !!document.querySelector('${INTAKE}')`, { timeout: 30000 });
  await s.execute(`if (!window.__lines) {
    window.__lines = [];
    for (const level of ["log", "warn", "error"]) {
      const original = console[level].bind(console);
      console[level] = (...args) => {
        window.__lines.push([level, args.map((a) => a instanceof Error ? a.message : typeof a === "string" ? a : JSON.stringify(a)).join(" ")]);
        original(...args);
      };
    }
  }`);
  return s;
}

export async function closeApp(s, work) {
  await s?.delete();
  await stopAll();
  removeDir(work);
}

// The page helpers of a suite: `session` returns the session the suite has opened (the
// helpers are made before it exists), `dirs` are the suite's folders.
export function pageHelpers(session, dirs) {
  async function element(css) {
    const found = await session().command("POST", "/element", { using: "css selector", value: css });
    return found[ELEMENT];
  }

  async function chooseFiles(css, files) {
    trace("choose", css, files);
    const id = await element(css);
    await session().command("POST", `/element/${id}/value`, { text: files.join("\n") });
  }

  // Types into a field the way a user does: clear it, then keys.
  async function typeInto(css, value) {
    const id = await element(css);
    await session().command("POST", `/element/${id}/clear`, {});
    if (value !== "") await session().command("POST", `/element/${id}/value`, { text: value });
  }

  const text = (t) =>
    trace("wait for", t) || session().waitFor("return document.body.innerText.includes(arguments[0])", { timeout: 20000 }, t);

  // Clicks the first element matching the selector whose text contains the given text.
  async function click(label, selector = "button") {
    trace("click", label, selector);
    const done = await session().execute(
      `const [label, selector] = arguments;
       const el = [...document.querySelectorAll(selector)].find((b) => b.innerText.includes(label));
       if (!el) return false;
       el.click();
       return true;`,
      label,
      selector,
    );
    assert.ok(done, `no ${selector} with "${label}"`);
  }

  // The text of the message dialog the page shows within `ms` (showAlert: an in-page dialog).
  async function alertText(ms = 30000) {
    for (let i = 0; i < ms / 100; i++) {
      const t = await session()
        .execute("const d = document.querySelector('[role=alertdialog]'); return d ? d.querySelector('.alert-dialog__text').textContent : null")
        .catch(() => null);
      if (t !== null) return t;
      await sleep(100);
    }
    throw new Error("no alert");
  }

  // Closes the message dialog with its OK button and waits until it has gone.
  async function acceptAlert() {
    await session().execute("document.querySelector('[role=alertdialog] .alert-dialog__ok')?.click()");
    await session().waitFor("return !document.querySelector('[role=alertdialog]')", { timeout: 5000 });
  }

  // The kept console lines whose text starts with `prefix`, as [level, text].
  async function lines(prefix) {
    return (await session().execute("return window.__lines")).filter(([, line]) => line.startsWith(prefix));
  }

  async function waitForDownload(name) {
    const file = path.join(dirs.downloads, name);
    for (let i = 0; i < 300 && !existsSync(file); i++) await sleep(100);
    assert.ok(existsSync(file), `${name} not in Downloads (${readdirSync(dirs.downloads)})`);
    // The host writes the whole file before the name appears; give it a moment anyway.
    await sleep(100);
    return file;
  }

  // The page's saved notice names the file the host wrote.
  const savedNotice = (name) =>
    session().waitFor(
      "const n = document.querySelector('.saved-notice'); return !!n && n.innerText.includes(arguments[0] + ' has been saved to your Downloads folder')",
      { timeout: 20000 },
      name,
    );

  // The window through the X server: WebDriver screenshots stall once the page has been
  // idle (WebKit answers one only after its next paint). `scrollTo` names an element to
  // bring into view first.
  async function shot(name, scrollTo) {
    if (!shots) return;
    mkdirSync(shots, { recursive: true });
    if (scrollTo) await session().execute(`document.querySelector(arguments[0])?.scrollIntoView({block: "center"})`, scrollTo);
    await sleep(300);
    const rect = await session().windowRect();
    const file = path.join(shots, `${name}.png`);
    run("import", "-window", "root", "-crop", `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, "+repage", file);
  }

  // From wherever the page is: back to the intake screen, then the files chosen there.
  async function chooseOnIntake(files) {
    const onIntake = await session().execute(`return !!document.querySelector('${INTAKE}')`);
    if (!onIntake) {
      await click("← Back");
      await session().waitFor(`return !!document.querySelector('${INTAKE}')`);
    }
    await chooseFiles(INTAKE, files);
  }

  // Opens an image tool for one file from the intake, as a user does.
  async function openImageTool(file, tool) {
    await chooseOnIntake([file]);
    await text("Image Tools");
    await click("All Tools");
    await text("Select Operation");
    await click(tool, ".tool-card");
  }

  // Sets a slider or text field (by CSS selector) the way the web view reports a user's edit.
  const setField = (css, value) =>
    session().execute(
      `const el = document.querySelector(arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[1]);
       el.dispatchEvent(new Event("input", { bubbles: true }));`,
      css,
      value,
    );

  // The CSS selector of the field a label names, or null.
  const fieldFor = (label) =>
    session().execute(
      `const l = [...document.querySelectorAll("label")].find((x) => x.textContent === arguments[0]);
       return l ? "#" + CSS.escape(l.htmlFor) : null;`,
      label,
    );

  const previewShown = () =>
    session().waitFor(
      "const i = document.querySelector('img[alt=Preview], img[alt=Crop]'); return !!i && i.complete && i.naturalWidth > 0",
      { timeout: 20000 },
    );

  return {
    element, chooseFiles, typeInto, text, click, alertText, acceptAlert, lines, waitForDownload, shot, chooseOnIntake,
    openImageTool, previewShown, savedNotice, setField, fieldFor,
  };
}
