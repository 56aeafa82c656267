// Files opened from outside the window: the program's own arguments, a later launch's
// (paths and file:// URIs), and "Show in Folder" reaching a file manager on the session bus.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";

import { pageHelpers, sleep, workDirs } from "./app-session.mjs";
import { pdfBytes, LETTER } from "./pdf-fixtures.mjs";
import { pngBytes } from "./png-bytes.mjs";
import { startApp, stopAll, track, waitForExit, removeDir } from "./webdriver.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "..");
const build = path.resolve(process.env.TARNWICK_BUILD ?? path.join(repo, "build"));
const app = path.join(build, "Tarnwick.app", "Contents", "MacOS", "tarnwick");
const fileManager = path.join(build, "host", "tarnwick-test-file-manager");

const { work, dirs } = workDirs("tw-open-");
const record = { fileManager: path.join(work, "shown.txt"), folder: path.join(work, "folder-opened.txt") };

// The desktop's default application for folders, for when no file manager is on the bus:
// a script that notes what it was asked to open.
function folderOpener() {
  const data = path.join(work, "data");
  const config = path.join(work, "config");
  mkdirSync(path.join(data, "applications"), { recursive: true });
  mkdirSync(config, { recursive: true });
  writeFileSync(
    path.join(data, "applications", "tw-test-folders.desktop"),
    `[Desktop Entry]\nType=Application\nName=Folders\nMimeType=inode/directory;\n` +
      `Exec=/bin/sh -c 'echo "$1" >> ${record.folder}' sh %u\n`,
  );
  writeFileSync(path.join(config, "mimeapps.list"), "[Default Applications]\ninode/directory=tw-test-folders.desktop\n");
  return { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config };
}

const env = {
  TARNWICK_INSTANCE_DIR: dirs.instance,
  TARNWICK_DOWNLOAD_DIR: dirs.downloads,
  TARNWICK_TEST_MODE: "1",
  WEBKIT_DISABLE_COMPOSITING_MODE: "1",
  ...folderOpener(),
};

writeFileSync(path.join(dirs.files, "red.png"), pngBytes(40, 30, [200, 20, 20]));
writeFileSync(path.join(dirs.files, "b c%.png"), pngBytes(20, 20, [20, 20, 200]));
writeFileSync(path.join(dirs.files, "doc.pdf"), pdfBytes([LETTER]));

let s;
const h = pageHelpers(() => s, dirs);

// Another copy started from a terminal in `cwd`: it hands its arguments over and ends.
async function secondLaunch(args, cwd) {
  const child = track(spawn(app, args, { cwd, env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] }));
  let output = "";
  child.stdout.on("data", (x) => (output += x));
  child.stderr.on("data", (x) => (output += x));
  const { code } = await waitForExit(child, 10000);
  assert.equal(code, 0, output);
}

const selected = (line) => s.waitFor("return document.body.innerText.includes(arguments[0])", { timeout: 20000 }, line);

before(async () => {
  // A path and a file manager's URI (escaped blank and percent sign) at the first launch.
  const uri = pathToFileURL(path.join(dirs.files, "b c%.png")).href;
  assert.match(uri, /b%20c%25\.png$/);
  s = await startApp({ binary: app, env, args: [path.join(dirs.files, "red.png"), uri] });
  await s.url("tarnwick://localhost/");
});

after(async () => {
  await s?.delete();
  await stopAll();
  removeDir(work);
});

describe("opening files from outside", () => {
  test("the app started with files opens its workspace with them", async () => {
    await selected("2 files selected");
    await h.text("Image Tools");
    // The bytes arrived whole, first file first: the worker reads its size for the editor.
    await s.waitFor("return document.querySelector('#editor-width')?.value === '40'", { timeout: 20000 });
    assert.equal(await s.execute("return document.querySelector('#editor-height').value"), "30");
  });

  test("a second launch hands a relative path to the running window", async () => {
    await secondLaunch(["doc.pdf"], dirs.files);
    await h.text("PDF Tools");
    await selected("1 file selected");
  });

  test("files that cannot be opened are named, with why", async () => {
    await secondLaunch(["missing.png", "https://example.org/a.png", dirs.files], dirs.files);
    assert.equal(
      await h.alertText(),
      [
        "Cannot open missing.png: the file does not exist",
        "Cannot open https://example.org/a.png: only files on this computer can be opened",
        "Cannot open files: it is a folder",
      ].join("\n"),
    );
    await h.acceptAlert();
    await h.text("PDF Tools"); // the workspace stays as it was
  });

  test("Open With: the installed entry, launched as a file manager does, hands the file over", async () => {
    const prefix = path.join(work, "prefix");
    execFileSync("bash", [path.join(repo, "host", "bundle", "install.sh"), build, prefix], { env: { ...process.env, ...env } });
    const entry = path.join(prefix, "share", "applications", "app.tarnwick.studio.desktop");
    execFileSync("desktop-file-validate", [entry]);
    // The entry offers exactly what the intake accepts (the core's table), then the links.
    const declared = readFileSync(entry, "utf8").match(/^MimeType=(.*)$/m)[1].split(";");
    const intake = JSON.parse(readFileSync(path.join(repo, "frontend", "shell", "generated", "formats.json"), "utf8")).intakeImageTypes;
    assert.deepEqual(declared, [...intake, "application/pdf", "x-scheme-handler/app-k4pz8wq2mx7r1bte", ""]);
    for (const type of ["image/jpeg", "image/heic", "image/svg+xml"]) assert.ok(declared.includes(type), type);
    // GIO expands the entry's field code (a file:// URI for %U) as a file manager's launch does.
    const launcher = track(spawn("gio", ["launch", entry, path.join(dirs.files, "b c%.png")], { env: { ...process.env, ...env }, stdio: "inherit" }));
    assert.equal((await waitForExit(launcher, 10000)).code, 0);
    await h.text("Image Tools");
    await selected("1 file selected");
    await s.waitFor("return document.querySelector('#editor-width')?.value === '20'", { timeout: 20000 });
  });

  test("an install replaces the entry of the old name; make uninstall removes what it installed", async () => {
    const prefix = path.join(work, "prefix-uninstall");
    const options = { env: { ...process.env, ...env } };
    // What an earlier version installed: entry and icon named "tarnwick", and a tarnwick of
    // another origin on PATH, which must stay.
    for (const folder of ["share/applications", "share/icons/hicolor/48x48/apps", "bin"]) mkdirSync(path.join(prefix, folder), { recursive: true });
    writeFileSync(path.join(prefix, "share/applications/tarnwick.desktop"), "[Desktop Entry]\nType=Application\nName=Old\nExec=old\n");
    writeFileSync(path.join(prefix, "share/icons/hicolor/48x48/apps/tarnwick.png"), "");
    execFileSync("bash", [path.join(repo, "host", "bundle", "install.sh"), build, prefix], options);
    assert.ok(!existsSync(path.join(prefix, "share/applications/tarnwick.desktop")));
    assert.ok(!existsSync(path.join(prefix, "share/icons/hicolor/48x48/apps/tarnwick.png")));
    for (const installed of ["share/applications/app.tarnwick.studio.desktop", "share/man/man1/tarnwick.1", "share/man/man1/tarnwick-cli.1",
      "share/icons/hicolor/symbolic/apps/app.tarnwick.studio-symbolic.svg", "bin/tarnwick", "bin/tarnwick-cli"]) {
      assert.ok(existsSync(path.join(prefix, installed)), installed);
    }
    writeFileSync(path.join(prefix, "bin/other-tool"), "");
    execFileSync("make", ["-s", "-C", repo, "uninstall", `PREFIX=${prefix}`], options);
    const left = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? left(path.join(dir, e.name)) : [path.relative(prefix, path.join(dir, e.name))]);
    // The desktop database's cache belongs to the folder, not to the app.
    assert.deepEqual(left(prefix).filter((f) => !f.endsWith("mimeinfo.cache")), ["bin/other-tool"]);
  });

  test("the page reads nothing but what was handed over, once", async () => {
    for (const args of [{ token: "1" }, { token: "/etc/passwd" }]) {
      const reply = await s.invoke("plugin:opened-files|read", args);
      assert.deepEqual(reply, { ok: false, error: `No opened file has the token ${args.token}` });
    }
    const byPath = await s.invoke("plugin:opened-files|read", { path: "/etc/passwd" });
    assert.deepEqual(byPath, { ok: false, error: "missing string argument token" });
  });
});

describe("show in folder", () => {
  const downloads = () => realpathSync(dirs.downloads);

  test("reveals a file the app saved through the file manager on the session bus", async () => {
    const manager = track(spawn(fileManager, [record.fileManager], { stdio: ["ignore", "pipe", "inherit"] }));
    await new Promise((resolve, reject) => {
      manager.stdout.on("data", (d) => String(d).includes("ready") && resolve());
      manager.once("exit", () => reject(new Error("the test file manager ended")));
    });
    try {
      await s.executeAsync(`const done = arguments[0];
        const a = document.createElement("a");
        a.href = URL.createObjectURL(new Blob([new Uint8Array([1, 2, 3])], {type: "image/png"}));
        a.download = "saved.png";
        document.body.appendChild(a);
        a.click();
        a.remove();
        done(true);`);
      await h.waitForDownload("saved.png");
      // The name counts as saved once the download has finished.
      let reply;
      for (let i = 0; i < 50; i++) {
        reply = await s.invoke("plugin:opener|reveal_item_in_dir", { name: "saved.png" });
        if (reply.ok) break;
        await sleep(100);
      }
      assert.deepEqual(reply, { ok: true, value: null });
      const uri = pathToFileURL(path.join(downloads(), "saved.png")).href;
      assert.equal(readFileSync(record.fileManager, "utf8"), `ShowItems\t${uri}\t\n`);

      writeFileSync(path.join(dirs.downloads, "not-ours.png"), "x");
      const refused = [
        ["not-ours.png", "Cannot show not-ours.png: it is not a file this app saved"],
        ["../files/red.png", "Cannot show ../files/red.png: it is not a file name"],
        [path.join(dirs.files, "red.png"), `Cannot show ${path.join(dirs.files, "red.png")}: it is not a file name`],
      ];
      for (const [name, error] of refused) {
        assert.deepEqual(await s.invoke("plugin:opener|reveal_item_in_dir", { name }), { ok: false, error });
      }
      assert.equal(readFileSync(record.fileManager, "utf8").split("\n").length, 2);
    } finally {
      manager.kill("SIGTERM");
      await waitForExit(manager, 3000);
    }
  });

  test("with no file manager on the bus, the folder is opened instead", async () => {
    assert.deepEqual(await s.invoke("plugin:opener|reveal_item_in_dir", { name: "saved.png" }), { ok: true, value: null });
    for (let i = 0; i < 50 && !existsSync(record.folder); i++) await sleep(100);
    // GIO passes a local folder as its path.
    assert.equal(readFileSync(record.folder, "utf8").trim(), downloads());
  });

  test("every save's notice names the file written, and its Show in Folder reveals that one", async () => {
    const shown = path.join(work, "shown-from-notice.txt");
    const manager = track(spawn(fileManager, [shown], { stdio: ["ignore", "pipe", "inherit"] }));
    await new Promise((resolve, reject) => {
      manager.stdout.on("data", (d) => String(d).includes("ready") && resolve());
      manager.once("exit", () => reject(new Error("the test file manager ended")));
    });
    try {
      await secondLaunch(["red.png"], dirs.files);
      await s.waitFor("return document.querySelector('#editor-width')?.value === '40'", { timeout: 20000 });
      for (const name of ["red-resized.png", "red-resized (1).png"]) {
        await h.click("Download");
        await h.waitForDownload(name);
        await s.waitFor(
          "const n = document.querySelector('.saved-notice'); return !!n && n.innerText.includes(arguments[0] + ' has been saved')",
          { timeout: 20000 },
          name,
        );
      }
      await h.click("Show in Folder");
      for (let i = 0; i < 50 && !existsSync(shown); i++) await sleep(100);
      const uri = pathToFileURL(path.join(downloads(), "red-resized (1).png")).href;
      assert.equal(readFileSync(shown, "utf8"), `ShowItems\t${uri}\t\n`);
    } finally {
      manager.kill("SIGTERM");
      await waitForExit(manager, 3000);
    }
  });
});
