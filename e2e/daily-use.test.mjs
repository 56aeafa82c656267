// Daily use in the real window: a result belongs to the settings it was made with, the saved
// notice never takes a click meant for a button, a batch is announced once and shown in one
// file manager window, and messages are the page's own dialog, ready for the keyboard.
// TARNWICK_BUILD names the build folder; TARNWICK_SHOTS, when set, receives screenshots.
//   node --test e2e/daily-use.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";

import { ELEMENT, closeApp, openApp, pageHelpers, run, sleep, workDirs } from "./app-session.mjs";
import { A4, encryptPdf, writePdf } from "./pdf-fixtures.mjs";
import { track, waitForExit } from "./webdriver.mjs";

const { work, dirs } = workDirs("tw-daily-");
const build = path.resolve(process.env.TARNWICK_BUILD ?? "build");
const fileManager = path.join(build, "host", "tarnwick-test-file-manager");
const fixtures = {};
let s;
const h = pageHelpers(() => s, dirs);

// A one-page PDF showing a JPEG photo (embedded as it is), so that the strategies differ.
function photoPdf(file, jpeg) {
  const [width, height] = run("identify", "-format", "%w %h", jpeg).split(" ").map(Number);
  const image = readFileSync(jpeg);
  const content = `q ${A4[0]} 0 0 ${A4[1]} 0 0 cm /Im1 Do Q`;
  const parts = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${A4[0]} ${A4[1]}] /Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>`,
    null,
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  const chunks = [Buffer.from("%PDF-1.7\n", "latin1")];
  const offsets = [];
  let at = chunks[0].length;
  const push = (buffer) => {
    chunks.push(buffer);
    at += buffer.length;
  };
  parts.forEach((body, i) => {
    offsets.push(at);
    if (body === null) {
      push(Buffer.from(`${i + 1} 0 obj\n<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${image.length} >>\nstream\n`, "latin1"));
      push(image);
      push(Buffer.from("\nendstream\nendobj\n", "latin1"));
    } else {
      push(Buffer.from(`${i + 1} 0 obj\n${body}\nendobj\n`, "latin1"));
    }
  });
  const xref = at;
  let tail = `xref\n0 ${parts.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) tail += `${String(o).padStart(10, "0")} 00000 n \n`;
  tail += `trailer\n<< /Size ${parts.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  push(Buffer.from(tail, "latin1"));
  writeFileSync(file, Buffer.concat(chunks));
  return file;
}

// No handler for folders of the user's own (the system's list is what the machine has; the
// last test checks there is none there either).
const bare = path.join(work, "bare");
const bareEnv = {
  XDG_DATA_HOME: path.join(bare, "data"),
  XDG_CONFIG_HOME: path.join(bare, "config"),
};

before(async () => {
  const f = dirs.files;
  for (const d of Object.values(bareEnv)) mkdirSync(d, { recursive: true });
  const jpeg = path.join(f, "photo.jpg");
  run("convert", "-size", "1200x1700", "-seed", "7", "plasma:fractal", "-quality", "95", jpeg);
  fixtures.photoPdf = photoPdf(path.join(f, "photo.pdf"), jpeg);
  fixtures.report = writePdf(f, "report.pdf", [A4], "Report");
  fixtures.locked = encryptPdf(fixtures.report, path.join(f, "locked.pdf"), "secret", "owner");
  fixtures.longName = path.join(f, "Holiday photos from the long weekend at the lake house (5).png");
  run("convert", "-size", "320x200", "gradient:red-blue", fixtures.longName);
  fixtures.batch = ["one.png", "two.png", "three.png"].map((name, i) => {
    const file = path.join(f, name);
    run("convert", "-size", `${40 + i}x30`, "xc:green", file);
    return file;
  });
  s = await openApp(dirs, bareEnv);
});

after(() => closeApp(s, work));

// --- helpers --------------------------------------------------------------------------------

// A real pointer click through WebDriver: it fails ("element click intercepted") when another
// element covers the button's centre, as the saved notice once did.
async function pointerClick(label, selector = "button") {
  const found = await s.command("POST", "/elements", { using: "css selector", value: selector });
  for (const entry of found) {
    const id = entry[ELEMENT];
    const shown = await s.command("GET", `/element/${id}/text`);
    if (shown.includes(label)) {
      await s.command("POST", `/element/${id}/click`, {});
      return;
    }
  }
  assert.fail(`no ${selector} with "${label}"`);
}

async function setWindow(width, height) {
  await s.command("POST", "/window/rect", { width, height });
  await s.waitFor("return window.innerWidth <= arguments[0] && window.innerHeight <= arguments[1]", {}, width, height);
}

// The notice's box must meet no button of the tool's column.
async function noticeCoversNothing() {
  const overlaps = await s.execute(`const n = document.querySelector(".saved-notice");
    if (!n) return "no notice";
    const a = n.getBoundingClientRect();
    return [...document.querySelectorAll(".workspace__main button, .workspace__main input")].filter((b) => {
      const r = b.getBoundingClientRect();
      return r.width > 0 && r.left < a.right && r.right > a.left && r.top < a.bottom && r.bottom > a.top;
    }).map((b) => b.innerText || b.id);`);
  assert.deepEqual(overlaps, []);
}

// Records the outputs of every compress reply the page receives, in order.
async function recordCompressReplies() {
  await s.execute(`if (!window.__compressed) {
    window.__compressed = [];
    const original = window.fetch.bind(window);
    window.fetch = async (url, init) => {
      const reply = await original(url, init);
      if (String(url).includes(encodeURIComponent("plugin:pdf|compress")) && reply.ok)
        reply.clone().json().then((body) => window.__compressed.push(body.outputs[0].id));
      return reply;
    };
  }`);
}

// The bytes the host holds for an output, as a SHA-256 (null once released).
const heldDigest = (id) =>
  s.executeAsync(
    `const [id, done] = arguments;
     fetch("/__ipc/" + encodeURIComponent("plugin:processing|read"), {method: "POST", body: JSON.stringify({id})})
       .then(async (r) => r.ok ? done([...new Uint8Array(await crypto.subtle.digest("SHA-256", await r.arrayBuffer()))].map((b) => b.toString(16).padStart(2, "0")).join("")) : done(null))
       .catch(() => done(null));`,
    id,
  );

const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");
const downloads = () => readdirSync(dirs.downloads).sort();

async function openPdfTool(files, tool) {
  await h.chooseOnIntake(files);
  await h.text("PDF Tools");
  await h.click(tool, ".sidebar-entry");
  await s.waitFor("return !!document.querySelector('.pdf-tool')");
}

const activeText = () => s.execute("return document.activeElement?.innerText ?? null");

// --- the checks -------------------------------------------------------------------------------

describe("a result belongs to its settings", () => {
  test("another strategy lets the shown result go; what is downloaded is what is shown", async () => {
    await openPdfTool([fixtures.photoPdf], "Compress PDF");
    await h.text("Content Analysis");
    await recordCompressReplies();
    await h.click("Keep text", "label");
    await h.click("Compress & Preview");
    await s.waitFor("return document.body.innerText.includes('Download Compressed PDF') || document.body.innerText.includes('Download Original PDF')", { timeout: 60000 });
    const [first] = await s.execute("return window.__compressed");
    assert.ok(first);

    await h.click("Aggressive", "label");
    assert.equal(await s.execute("return /Download (Compressed|Original) PDF/.test(document.body.innerText)"), false);
    await h.text("Compress & Preview");
    // The result that was shown is gone from the host too.
    await s.waitFor("return true");
    for (let i = 0; i < 30 && (await heldDigest(first)) !== null; i++) await sleep(100);
    assert.equal(await heldDigest(first), null);

    await h.click("Compress & Preview");
    await s.waitFor("return /Download (Compressed|Original) PDF/.test(document.body.innerText)", { timeout: 60000 });
    const ids = await s.execute("return window.__compressed");
    assert.equal(ids.length, 2);
    const shown = await heldDigest(ids[1]);
    await h.shot("daily-compress-result");
    await pointerClick("Download");
    const saved = await s.execute("return /Download Compressed PDF/.test(document.body.innerText)") ? "photo-compressed.pdf" : "photo.pdf";
    const out = await h.waitForDownload(saved);
    assert.equal(sha256(out), shown);
  });
});

describe("the saved notice never takes a click meant for a button", () => {
  for (const [width, height] of [
    [900, 600],
    [1080, 720],
  ]) {
    test(`at ${width} × ${height}: the buttons under a fresh notice answer at once`, async () => {
      await setWindow(width, height);
      // Compress PDF: download, then at once "Try Different Settings".
      await openPdfTool([fixtures.photoPdf], "Compress PDF");
      await h.text("Content Analysis");
      await h.click("Compress & Preview");
      await s.waitFor("return /Download (Compressed|Original) PDF/.test(document.body.innerText)", { timeout: 60000 });
      await s.execute(`[...document.querySelectorAll("button")].find((b) => b.innerText.includes("Try Different Settings")).scrollIntoView({block: "end"})`);
      await pointerClick("Download");
      await s.waitFor("return !!document.querySelector('.saved-notice')");
      await noticeCoversNothing();
      await h.shot(`daily-notice-compress-${width}x${height}`);
      await pointerClick("Try Different Settings");
      await h.text("Compress & Preview");

      // The editor with a long name: save, then press "Process & Download" again at once.
      await h.chooseOnIntake([fixtures.longName]);
      await s.waitFor("return document.querySelector('#editor-width')?.value === '320'", { timeout: 20000 });
      const before = downloads().length;
      await s.execute(`[...document.querySelectorAll("button")].find((b) => b.innerText.includes("Process & Download")).scrollIntoView({block: "end"})`);
      await pointerClick("Process & Download");
      await s.waitFor("return document.querySelector('.saved-notice')?.innerText.includes('resized')", { timeout: 20000 });
      await noticeCoversNothing();
      // The name wraps after its separators, never inside the host's counter "(n)".
      const lines = await s.execute(`const n = document.querySelector(".saved-notice__name");
        const range = document.createRange(); const tops = new Map();
        for (const node of n.childNodes) if (node.nodeType === 3) for (let i = 0; i < node.length; i++) {
          range.setStart(node, i); range.setEnd(node, i + 1);
          const top = Math.round(range.getBoundingClientRect().top);
          tops.set(top, (tops.get(top) ?? "") + node.data[i]);
        }
        return [...tops.values()];`);
      assert.ok(lines.length > 1, JSON.stringify(lines));
      for (const line of lines) assert.doesNotMatch(line, /\($|^\d*\)/, JSON.stringify(lines));
      await h.shot(`daily-notice-editor-${width}x${height}`);
      await pointerClick("Process & Download");
      for (let i = 0; i < 100 && downloads().length < before + 2; i++) await sleep(100);
      assert.equal(downloads().length, before + 2);
    });
  }
});

describe("a batch is announced once", () => {
  test("the notice counts the files and Show in Folder shows them all in one window", async () => {
    await setWindow(1080, 720);
    const shown = path.join(work, "batch-shown.txt");
    const manager = track(spawn(fileManager, [shown], { stdio: ["ignore", "pipe", "inherit"] }));
    await new Promise((resolve, reject) => {
      manager.stdout.on("data", (d) => String(d).includes("ready") && resolve());
      manager.once("exit", () => reject(new Error("the test file manager ended")));
    });
    try {
      await h.chooseOnIntake(fixtures.batch);
      await h.text("Image Tools");
      await h.click("All Tools");
      await h.click("Batch Operations", ".tool-card");
      await h.text("Process 3 Images");
      await h.click("Process 3 Images");
      await s.waitFor("const n = document.querySelector('.saved-notice'); return !!n && n.innerText.includes('3 files saved to Downloads')", { timeout: 30000 });
      await h.shot("daily-notice-batch");
      await pointerClick("Show in Folder");
      for (let i = 0; i < 50; i++) {
        try {
          if (readFileSync(shown, "utf8").includes("\n")) break;
        } catch {
          // not written yet
        }
        await sleep(100);
      }
      const folder = realpathSync(dirs.downloads);
      const uris = ["one-convert.webp", "two-convert.webp", "three-convert.webp"].map((n) => pathToFileURL(path.join(folder, n)).href);
      assert.equal(readFileSync(shown, "utf8"), `ShowItems\t${uris.join(" ")}\t\n`);
    } finally {
      manager.kill("SIGTERM");
      await waitForExit(manager, 3000);
    }
  });

  test("with nothing to show the files in, the message says where they are", async () => {
    await pointerClick("Show in Folder").catch(async () => {
      await h.click("Process 3 Images");
      await s.waitFor("return !!document.querySelector('.saved-notice__reveal')", { timeout: 30000 });
      await pointerClick("Show in Folder");
    });
    assert.equal(await h.alertText(), `Saved in ${realpathSync(dirs.downloads)}.`);
    await h.acceptAlert();
  });
});

describe("messages are the page's own dialog", () => {
  test("focus on OK, Tab stays, Enter and Escape close it", async () => {
    await openPdfTool([fixtures.report, fixtures.locked], "Merge PDFs");
    await h.text("Files to Merge (2)");
    await h.click("Merge & Download");
    assert.equal(await h.alertText(), "Failed to merge PDFs.\n\nlocked.pdf is protected by a password; remove the password first.");
    await h.shot("daily-alert");
    assert.equal(await activeText(), "OK");
    await s.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE004" }, { type: "keyUp", value: "\uE004" }] }],
    });
    assert.equal(await activeText(), "OK");
    await s.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE007" }, { type: "keyUp", value: "\uE007" }] }],
    });
    await s.waitFor("return !document.querySelector('[role=alertdialog]')", { timeout: 5000 });

    await h.click("Merge & Download");
    await h.alertText();
    await s.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }],
    });
    await s.waitFor("return !document.querySelector('[role=alertdialog]')", { timeout: 5000 });
    // Focus is back in the tool, on the button that was pressed.
    assert.match(await activeText(), /Merge & Download/);
  });
});
