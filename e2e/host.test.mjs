// End-to-end tests of the host window, driven through WebKitWebDriver under Xvfb.
// TARNWICK_BUILD names the build folder (scripts/run-e2e.sh sets it).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { removeDir, startApp, stopAll, tempDir, track, waitForExit } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.env.TARNWICK_BUILD ?? path.join(here, "..", "build"));
const app = path.join(build, "Tarnwick.app", "Contents", "MacOS", "tarnwick");
const testHost = path.join(build, "host", "tarnwick-test-host");
const testWorker = path.join(build, "host", "tarnwick-test-worker");
const ORIGIN = "tarnwick://localhost";
const SCHEME = "app-k4pz8wq2mx7r1bte";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dirs = [];
function freshDirs() {
  const d = { instance: tempDir("tw-si-"), downloads: tempDir("tw-dl-") };
  dirs.push(d.instance, d.downloads);
  return d;
}
function envFor(d, extra = {}) {
  return {
    TARNWICK_INSTANCE_DIR: d.instance,
    TARNWICK_DOWNLOAD_DIR: d.downloads,
    TARNWICK_TEST_MODE: "1",
    ...extra,
  };
}

after(async () => {
  await stopAll();
  for (const d of dirs) removeDir(d);
});

// Starts a second copy directly (not through WebDriver) and waits for it to end.
async function secondLaunch(d, args = [], ms = 10000, launcherEnv = {}) {
  const started = Date.now();
  const child = track(
    spawn(app, args, { env: { ...process.env, ...envFor(d), ...launcherEnv }, stdio: ["ignore", "pipe", "pipe"] }),
  );
  let output = "";
  child.stdout.on("data", (x) => (output += x));
  child.stderr.on("data", (x) => (output += x));
  const { code } = await waitForExit(child, ms);
  return { code, ms: Date.now() - started, output };
}

// The colour the page says it paints at a point: the first opaque background up the tree.
// null where the page cannot say exactly (text, images, controls, element edges).
// "tinted" when that background also carries an image (a gradient over the colour).
const PAGE_COLOUR = `
  const [x, y] = arguments;
  // Any CSS colour syntax, resolved by the engine itself.
  const ctx = Object.assign(document.createElement("canvas"), { width: 1, height: 1 }).getContext("2d");
  const rgba = (css) => {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "rgba(0, 0, 0, 0)";
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    return Array.from(ctx.getImageData(0, 0, 1, 1).data);
  };
  const hit = document.elementFromPoint(x, y);
  if (!hit) return null;
  const box = hit.getBoundingClientRect();
  if (x - box.left < 4 || box.right - x < 4 || y - box.top < 4 || box.bottom - y < 4) {
    if (hit !== document.documentElement && hit !== document.body) return null;
  }
  for (let el = hit; el; el = el.parentElement) {
    if (/^(IMG|SVG|CANVAS|VIDEO|INPUT|BUTTON|SELECT|TEXTAREA|svg|path)$/.test(el.tagName)) return null;
    if ([...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) return null;
    const style = getComputedStyle(el);
    const [r, g, b, a] = rgba(style.backgroundColor);
    if (a === 255) return { rgb: [r, g, b], tinted: style.backgroundImage !== "none" };
    if (a > 0 || style.backgroundImage !== "none") return null;
  }
  return { rgb: [255, 255, 255], tinted: false };`;

let pixelFile;
function pixel(png, x, y) {
  if (!pixelFile) {
    pixelFile = path.join(dirs[0], "pixels.png");
  }
  const file = pixelFile;
  writeFileSync(file, png);
  const text = execFileSync("convert", [file, "-format", `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, "info:"]).toString();
  return text.split(",").map(Number);
}

function screenshotWindow(rect) {
  const file = path.join(dirs[0], "window.png");
  execFileSync("import", ["-display", process.env.DISPLAY, "-window", "root", "-crop",
    `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, "+repage", file]);
  if (process.env.TARNWICK_E2E_SHOT) execFileSync("cp", [file, process.env.TARNWICK_E2E_SHOT]);
  return readFileSync(file);
}

function imageSize(png) {
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

describe("main window", () => {
  let s;
  let d;
  before(async () => {
    d = freshDirs();
    s = await startApp({ binary: app, env: envFor(d) });
    await s.url(`${ORIGIN}/`);
    await s.waitFor("return document.readyState === 'complete'");
  });
  after(async () => s?.delete());

  test("is 1080 x 720 and paints the boot page", async () => {
    const rect = await s.windowRect();
    assert.equal(rect.width, 1080);
    assert.equal(rect.height, 720);
    const inner = await s.invoke("plugin:window|inner_size", { label: "main" });
    assert.deepEqual(inner, { ok: true, value: { width: 1080, height: 720 } });
    assert.equal(await s.execute("return window.isDesktopShell"), true);
    await sleep(500); // let the first frame settle
    // The real window's pixels, taken from the X server (not a web view snapshot).
    const png = screenshotWindow(rect);
    const size = imageSize(png);
    assert.equal(size.width, 1080);
    assert.equal(size.height, 720);
    // A grid over the window: exact where the page paints a plain colour, close where a
    // gradient lies over it.
    const compared = [];
    for (let gx = 0; gx < 9; gx++) {
      for (let gy = 0; gy < 6; gy++) {
        const x = 20 + gx * 130;
        const y = 20 + gy * 135;
        const expected = await s.execute(PAGE_COLOUR, x, y);
        if (!expected) continue;
        const actual = pixel(png, x, y);
        const tolerance = expected.tinted ? 24 : 3;
        const ok = actual.every((c, i) => Math.abs(c - expected.rgb[i]) <= tolerance);
        compared.push({ x, y, ok, actual, expected: expected.rgb, tinted: expected.tinted });
      }
    }
    if (process.env.TARNWICK_E2E_VERBOSE) console.error(JSON.stringify(compared));
    assert.ok(compared.length >= 10, `only ${compared.length} points could be compared`);
    const wrong = compared.filter((p) => !p.ok);
    // More than one colour: the page painted content, not just a cleared window.
    writeFileSync(pixelFile, png);
    const colours = Number(execFileSync("convert", [pixelFile, "-format", "%k", "info:"]).toString());
    assert.ok(colours > 1, "the window shows a single colour");
    assert.ok(wrong.length <= compared.length / 10, `painted differently: ${JSON.stringify(wrong)}`);
  });

  test("unknown paths serve the boot page; the style sheet is CSS", async () => {
    const result = await s.executeAsync(`const done = arguments[0];
      Promise.all(["/", "/tools/anything", "/index.html"].map((p) => fetch(p).then(async (r) => [r.headers.get("Content-Type"), await r.text()])))
        .then(async (pages) => {
          const css = document.querySelector("link[rel=stylesheet]")?.getAttribute("href");
          const sheet = css ? await fetch(css) : null;
          done({pages, css, cssType: sheet?.headers.get("Content-Type"), cssBody: sheet ? (await sheet.text()).length : 0});
        }).catch((e) => done(String(e)));`);
    assert.ok(result.pages[0][0].startsWith("text/html"), result.pages[0][0]);
    assert.equal(result.pages[1][1], result.pages[0][1]);
    assert.equal(result.pages[2][1], result.pages[0][1]);
    assert.ok(result.css, "the boot page links a style sheet");
    assert.ok(result.cssType.startsWith("text/css"), result.cssType);
    assert.ok(result.cssBody > 0);
    await s.url(`${ORIGIN}/tools/anything`);
    assert.equal(await s.execute("return location.pathname"), "/tools/anything");
    assert.equal(await s.execute("return !!document.getElementById('root')"), true);
    await s.url(`${ORIGIN}/`);
  });

  test("permissions: set_focus succeeds, close is refused, unknown services are not found", async () => {
    assert.deepEqual(await s.invoke("plugin:window|set_focus", { label: "main" }), { ok: true, value: null });
    assert.deepEqual(await s.invoke("plugin:window|close", { label: "main" }), {
      ok: false,
      error: "plugin:window|close not allowed by ACL",
    });
    assert.deepEqual(await s.invoke("plugin:nosuch|thing"), { ok: false, error: "plugin:nosuch|thing not found" });
    assert.deepEqual(await s.invoke("plugin:app|version"), { ok: true, value: "2.0.6" });
    assert.deepEqual(await s.invoke("plugin:window|title", { label: "main" }), { ok: true, value: "Tarnwick" });
    assert.deepEqual(await s.invoke("plugin:deep-link|get_current"), { ok: true, value: null });
    const refused = await s.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /Not allowed to open url file:/);
  });

  test("three downloads of a.png are kept side by side", async () => {
    await s.executeAsync(`const done = arguments[0];
      (async () => {
        for (let i = 0; i < 3; i++) {
          const a = document.createElement("a");
          a.href = URL.createObjectURL(new Blob([new Uint8Array([137, 80, 78, 71, i])], {type: "image/png"}));
          a.download = "a.png";
          document.body.appendChild(a);
          a.click();
          a.remove();
          await new Promise((r) => setTimeout(r, 400));
        }
      })().then(() => done(true));`);
    const want = ["a (1).png", "a (2).png", "a.png"];
    let names = [];
    for (let i = 0; i < 100; i++) {
      names = readdirSync(d.downloads).sort();
      if (JSON.stringify(names) === JSON.stringify(want)) break;
      await sleep(100);
    }
    assert.deepEqual(names, want);
    assert.equal(readFileSync(path.join(d.downloads, "a.png"))[4], 0);
    assert.equal(readFileSync(path.join(d.downloads, "a (2).png"))[4], 2);
  });

  test("the view never leaves the app's origin", async () => {
    await s.execute("location.href = 'file:///etc/hostname'");
    await sleep(500);
    assert.equal(await s.execute("return location.origin + location.pathname"), `${ORIGIN}/`);
  });

  test("alerts reach WebDriver and the log", async () => {
    await s.execute("setTimeout(() => alert('Processing failed'), 0)");
    let text;
    for (let i = 0; i < 50 && text === undefined; i++) {
      text = await s.alertText().catch(() => undefined);
      if (text === undefined) await sleep(100);
    }
    assert.equal(text, "Processing failed");
    await s.acceptAlert();
    for (let i = 0; i < 30 && !s.log().includes("[alert] alert: Processing failed"); i++) await sleep(100);
    assert.ok(s.log().includes("[alert] alert: Processing failed"), s.log());
  });
  test("the window keeps its minimum size and follows the page's theme", async () => {
    const rect = await s.command("POST", "/window/rect", { width: 700, height: 400 });
    assert.deepEqual([rect.width, rect.height], [900, 600]);
    const dark = () => s.execute("return matchMedia('(prefers-color-scheme: dark)').matches");
    for (const value of ["dark", "light"]) {
      assert.deepEqual(await s.invoke("plugin:window|set_theme", { label: "main", value }), { ok: true, value: null });
      await s.waitFor(`return matchMedia('(prefers-color-scheme: dark)').matches === ${value === "dark"}`);
      assert.deepEqual(await s.invoke("plugin:window|theme", { label: "main" }), { ok: true, value });
    }
    assert.equal(await dark(), false);
    const bad = await s.invoke("plugin:window|set_theme", { label: "main", value: "blue" });
    assert.equal(bad.ok, false);
    assert.deepEqual(await s.invoke("plugin:window|set_theme", { label: "main", value: null }), { ok: true, value: null });
    assert.deepEqual(await s.invoke("plugin:app|set_app_theme", { theme: null }), { ok: true, value: null });
  });
});

describe("single instance", () => {
  test("a second launch exits 0 within a second and the first window gets focus", async () => {
    const d = freshDirs();
    const s = await startApp({ binary: app, env: envFor(d) });
    try {
      await s.url(`${ORIGIN}/`);
      await s.waitFor("return document.readyState === 'complete'");
      execFileSync("python3", [path.join(here, "x11_blur.py")]);
      await sleep(300);
      assert.deepEqual(await s.invoke("plugin:window|is_focused", { label: "main" }), { ok: true, value: false });
      const second = await secondLaunch(d);
      assert.equal(second.code, 0, second.output);
      assert.ok(second.ms < 1000, `second launch took ${second.ms} ms`);
      await s.waitFor(
        `const done = arguments[0]; return fetch("/__ipc/plugin%3Awindow%7Cis_focused", {method: "POST", body: '{"label":"main"}'}).then((r) => r.json())`,
        { timeout: 3000 },
      ).catch(() => {});
      const focused = await s.invoke("plugin:window|is_focused", { label: "main" });
      assert.deepEqual(focused, { ok: true, value: true });
    } finally {
      await s.delete();
    }
  });

  test("a second launch's activation token reaches the window; the window names its desktop entry", async () => {
    const d = freshDirs();
    const s = await startApp({ binary: app, env: envFor(d) });
    // The main window: GTK's client leader is named "Tarnwick" too, at 10 x 10.
    const windowId = () => {
      const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
      const main = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "Tarnwick": .* (\d+)x(\d+)[+-]/gm)].find((m) => Number(m[2]) > 100);
      assert.ok(main, tree);
      return main[1];
    };
    const property = (name) => execFileSync("xprop", ["-id", windowId(), name], { encoding: "utf8" }).trim();
    try {
      await s.url(`${ORIGIN}/`);
      await s.waitFor("return document.readyState === 'complete'");
      assert.equal(property("WM_CLASS"), 'WM_CLASS(STRING) = "app.tarnwick.studio", "App.tarnwick.studio"');
      // X11 launchers set DESKTOP_STARTUP_ID, Wayland ones XDG_ACTIVATION_TOKEN (which wins).
      for (const [launcherEnv, token] of [
        [{ DESKTOP_STARTUP_ID: "launcher-4242-host-tarnwick-0_TIME123" }, "launcher-4242-host-tarnwick-0_TIME123"],
        [{ XDG_ACTIVATION_TOKEN: "wayland-token-7", DESKTOP_STARTUP_ID: "x11-token_TIME5" }, "wayland-token-7"],
      ]) {
        const second = await secondLaunch(d, [], 10000, launcherEnv);
        assert.equal(second.code, 0, second.output);
        for (let i = 0; i < 30 && !property("_NET_STARTUP_ID").endsWith(`"${token}"`); i++) await sleep(100);
        assert.equal(property("_NET_STARTUP_ID"), `_NET_STARTUP_ID(UTF8_STRING) = "${token}"`);
      }
    } finally {
      await s.delete();
    }
  });

  test("a stale socket file is survived and a deep link of a second launch reaches the page", async () => {
    const d = freshDirs();
    const socket = path.join(d.instance, "app_tarnwick_studio_si.sock");
    execFileSync("python3", [path.join(here, "stale_socket.py"), socket]);
    assert.ok(existsSync(socket));
    const s = await startApp({ binary: app, env: envFor(d) });
    try {
      await s.url(`${ORIGIN}/`);
      await s.waitFor("return document.readyState === 'complete'");
      const listened = await s.executeAsync(`const done = arguments[0];
        const b = window.__TARNWICK_IPC__;
        const id = b.nextId++;
        window.__deepLinks = [];
        b.callbacks.set(id, (e) => window.__deepLinks.push(e));
        fetch("/__ipc/" + encodeURIComponent("plugin:event|listen"), {method: "POST",
          body: JSON.stringify({event: "deep-link://new-url", target: {kind: "Any"}, handler: id})})
          .then((r) => r.json()).then(done, (e) => done(String(e)));`);
      assert.equal(typeof listened, "number");
      const url = `${SCHEME}://open/caf%C3%A9?x=1`;
      const second = await secondLaunch(d, [url]);
      assert.equal(second.code, 0, second.output);
      const events = await s.waitFor("return window.__deepLinks.length > 0 && window.__deepLinks");
      assert.equal(events[0].event, "deep-link://new-url");
      assert.deepEqual(events[0].payload, [url]);
      assert.deepEqual(await s.invoke("plugin:deep-link|get_current"), { ok: true, value: [url] });
    } finally {
      await s.delete();
    }
    // The first copy removed its socket file when it ended.
    for (let i = 0; i < 30 && existsSync(socket); i++) await sleep(100);
    assert.equal(existsSync(socket), false);
  });
});

// Running processes whose environment holds `entry` ("NAME=value"); zombies are not counted.
function processesWithEnv(entry) {
  const found = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const env = readFileSync(`/proc/${pid}/environ`, "utf8");
      if (!env.split("\0").includes(entry)) continue;
      if (/^\d+ \(.*\) Z/s.test(readFileSync(`/proc/${pid}/stat`, "utf8"))) continue;
      found.push(Number(pid));
    } catch {
      // gone or not ours
    }
  }
  return found;
}

// Processes whose environment names this test's instance folder (a relaunched copy is not our
// child, so it is found this way and stopped).
// Copies of the app itself: their workers carry the same variable, and a new worker is no
// new copy.
function processesWithInstanceDir(dir) {
  return processesWithEnv(`TARNWICK_INSTANCE_DIR=${dir}`).filter((pid) => {
    try {
      return path.basename(readlinkSync(`/proc/${pid}/exe`)) === "tarnwick";
    } catch {
      return false;
    }
  });
}

describe("start-up and relaunch", () => {
  test("a broken login shell ends start-up with status 101 and no window", async () => {
    for (const [shell, text] of [
      ["/nonexistent/shell", "the shell could not be run"],
      ["/bin/false", "the shell exited with a failure"],
    ]) {
      const d = freshDirs();
      const child = track(
        spawn(app, [], { env: { ...process.env, ...envFor(d), SHELL: shell }, stdio: ["ignore", "pipe", "pipe"] }),
      );
      let err = "";
      child.stderr.on("data", (x) => (err += x));
      const { code } = await waitForExit(child, 10000);
      assert.equal(code, 101, err);
      assert.ok(err.includes(text), err);
      assert.equal(readdirSync(d.instance).length, 0, "no socket left behind");
    }
  });

  test("--version and --help answer without a display and open no window", async () => {
    for (const [arg, text] of [["--version", /^tarnwick \d+\.\d+\.\d+\n$/], ["--help", /^Usage: tarnwick /]]) {
      const d = freshDirs();
      const env = { ...process.env, ...envFor(d) };
      delete env.DISPLAY;
      const child = track(spawn(app, [arg], { env, stdio: ["ignore", "pipe", "pipe"] }));
      let out = "";
      child.stdout.on("data", (x) => (out += x));
      const { code } = await waitForExit(child, 10000);
      assert.equal(code, 0, arg);
      assert.match(out, text);
      assert.equal(readdirSync(d.instance).length, 0, "no instance socket");
    }
  });

  test("restart ends this copy, removes its socket and starts the bundle's executable", async () => {
    const d = freshDirs();
    const socket = path.join(d.instance, "app_tarnwick_studio_si.sock");
    const s = await startApp({ binary: app, env: envFor(d) });
    let relaunched = [];
    try {
      await s.url(`${ORIGIN}/`);
      await s.waitFor("return document.readyState === 'complete'");
      const first = processesWithInstanceDir(d.instance);
      s.execute(`fetch("/__ipc/" + encodeURIComponent("plugin:process|restart"), {method: "POST", body: "{}"})`).catch(() => {});
      // A new copy (not a child of WebDriver) takes over the socket.
      for (let i = 0; i < 100; i++) {
        relaunched = processesWithInstanceDir(d.instance).filter((pid) => !first.includes(pid));
        if (relaunched.length && existsSync(socket)) break;
        await sleep(100);
      }
      assert.ok(relaunched.length > 0, "no new copy started");
      // The new copy answers a later launch like any first copy.
      let second;
      for (let i = 0; i < 50; i++) {
        // The new copy may still be starting on a busy machine: its answer can take a while.
        second = await secondLaunch(d, [], 30000);
        if (second.code === 0 && !second.output.includes("failed")) break;
        await sleep(100);
      }
      assert.equal(second.code, 0, second.output);
      assert.ok(existsSync(socket));
    } finally {
      await s.delete();
      for (const pid of processesWithInstanceDir(d.instance)) {
        try {
          process.kill(pid, "SIGTERM");
        } catch {
          // already gone
        }
      }
    }
  });
});

// A login shell that answers only once the file "release" exists beside it, with a PATH of
// its own; TW_HELD_SHELL marks it and what it starts. The host's limit is 10 s; it gives up
// by itself after 30 s should a host leave it behind.
function heldShell() {
  const dir = tempDir("tw-shell-");
  dirs.push(dir);
  const shell = path.join(dir, "shell");
  writeFileSync(
    shell,
    `#!/bin/sh\ni=0\nwhile [ ! -e '${dir}/release' ]; do\n` +
      `  i=$((i + 1)); [ $i -lt 600 ] || exit 1; sleep 0.05\ndone\n` +
      `printf '_SHELL_ENV_DELIMITER_PATH=/repaired/bin:/usr/bin:/bin\\n_SHELL_ENV_DELIMITER_'\n`,
  );
  chmodSync(shell, 0o755);
  const opened = path.join(dir, "opened.txt");
  // The desktop's web browser: a script that notes each address with the PATH it was given.
  mkdirSync(path.join(dir, "data", "applications"), { recursive: true });
  mkdirSync(path.join(dir, "config"));
  writeFileSync(
    path.join(dir, "data", "applications", "tw-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Browser\nMimeType=x-scheme-handler/https;\n` +
      `Exec=/bin/sh -c 'echo "$1 $PATH" >> ${opened}' sh %u\n`,
  );
  writeFileSync(
    path.join(dir, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=tw-test-browser.desktop\n",
  );
  const marker = `TW_HELD_SHELL=${dir}`;
  const commandLine = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8");
    } catch {
      return "";
    }
  };
  return {
    marker,
    shells: () => processesWithEnv(marker).filter((pid) => commandLine(pid).includes(shell)),
    env: {
      SHELL: shell,
      TW_HELD_SHELL: dir,
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
    },
    release: () => writeFileSync(path.join(dir, "release"), ""),
    opened: () => (existsSync(opened) ? readFileSync(opened, "utf8") : ""),
  };
}

// In the page: starts `command` without waiting for it, then times a window call made while
// it is still pending.
const CALL_BESIDE = `const [command, args, done] = arguments;
  const call = (name, body) => fetch("/__ipc/" + encodeURIComponent(name), {method: "POST", body: JSON.stringify(body)})
    .then(async (r) => ({ok: r.ok, text: await r.text()}));
  if (command) {
    window.__pending = null;
    call(command, args).then((r) => (window.__pending = r));
  }
  setTimeout(() => {
    const start = performance.now();
    call("plugin:window|title", {label: "main"}).then((reply) =>
      done({ms: performance.now() - start, reply, pending: window.__pending === null}));
  }, 200);`;

describe("a login shell that has not answered yet", () => {
  test("links wait for its PATH off the main thread: other calls are answered meanwhile", async (t) => {
    const shell = heldShell();
    const s = await startApp({ binary: app, env: envFor(freshDirs(), shell.env) });
    try {
      await s.url(`${ORIGIN}/`);
      await s.waitFor("return document.readyState === 'complete'");
      const title = { ok: true, text: JSON.stringify("Tarnwick") };
      const beside = await s.executeAsync(CALL_BESIDE, "plugin:opener|open_url", { url: "https://example.org/called" });
      assert.deepEqual(beside.reply, title);
      assert.ok(beside.pending, "open_url answered before the shell did");
      assert.ok(beside.ms < 1000, `a window call took ${beside.ms} ms beside a waiting open_url`);
      t.diagnostic(`window call beside a waiting open_url: ${beside.ms.toFixed(1)} ms`);

      // A link clicked in the page: the navigation is refused at once, the browser waits.
      await s.execute(`const a = document.createElement("a");
        a.id = "held-link"; a.href = "https://example.org/clicked"; a.textContent = "link";
        document.body.prepend(a);`);
      const link = await s.command("POST", "/element", { using: "css selector", value: "#held-link" });
      await s.command("POST", `/element/${Object.values(link)[0]}/click`, {});
      const afterClick = await s.executeAsync(CALL_BESIDE, null, null);
      assert.deepEqual(afterClick.reply, title);
      assert.ok(afterClick.ms < 1000, `a window call took ${afterClick.ms} ms after a link click`);
      t.diagnostic(`window call after a link click: ${afterClick.ms.toFixed(1)} ms`);
      assert.equal(await s.execute("return location.href"), `${ORIGIN}/`);
      assert.equal(shell.opened(), "");

      shell.release();
      assert.deepEqual(await s.waitFor("return window.__pending"), { ok: true, text: "null" });
      for (let i = 0; i < 50 && shell.opened().split("\n").length < 3; i++) await sleep(100);
      assert.deepEqual(shell.opened().split("\n").sort(), [
        "",
        "https://example.org/called /repaired/bin:/usr/bin:/bin",
        "https://example.org/clicked /repaired/bin:/usr/bin:/bin",
      ]);
    } finally {
      await s.delete();
    }
  });

  test("a second launch and an ending copy leave no login shell behind", async (t) => {
    const first = heldShell();
    const d = freshDirs();
    const s = await startApp({ binary: app, env: envFor(d, first.env) });
    try {
      await s.url(`${ORIGIN}/`);
      await s.waitFor("return document.readyState === 'complete'");
      assert.ok(first.shells().length > 0, "the first copy's shell is running");

      // A second copy hands over and exits at once, taking its own shell with it; so does a
      // copy whose start-up fails.
      for (const [what, extra, status] of [
        ["second launch", {}, 0],
        ["failed start-up", { DISPLAY: ":9876" }, 101],
      ]) {
        const other = heldShell();
        const started = Date.now();
        const child = track(
          spawn(app, [], { env: { ...process.env, ...envFor(d, { ...other.env, ...extra }) }, stdio: ["ignore", "pipe", "pipe"] }),
        );
        let output = "";
        child.stderr.on("data", (x) => (output += x));
        const { code } = await waitForExit(child, 15000);
        assert.equal(code, status, `${what}: ${output}`);
        assert.ok(Date.now() - started < 3000, `${what} took ${Date.now() - started} ms`);
        t.diagnostic(`${what}: ended in ${Date.now() - started} ms`);
        assert.deepEqual(processesWithEnv(other.marker), [], `${what} left its shell running`);
      }

      // The first copy ends while an open_url waits for its shell: it ends at once, with it.
      assert.ok(first.shells().length > 0, "the first copy's shell is still running");
      s.execute(`fetch("/__ipc/" + encodeURIComponent("plugin:opener|open_url"), {method: "POST", body: '{"url": "https://example.org/late"}'});
        setTimeout(() => fetch("/__ipc/" + encodeURIComponent("plugin:process|exit"), {method: "POST", body: "{}"}), 200);`).catch(() => {});
      const ended = Date.now();
      let left = processesWithEnv(first.marker).filter((pid) => pid !== s.driver.pid);
      for (let i = 0; i < 50 && left.length; i++) {
        await sleep(100);
        left = processesWithEnv(first.marker).filter((pid) => pid !== s.driver.pid);
      }
      assert.deepEqual(left, [], `still running ${Date.now() - ended} ms after exit`);
      t.diagnostic(`the ending copy and its shell were gone ${Date.now() - ended} ms after the exit call`);
      assert.equal(first.opened(), "");
    } finally {
      await s.delete();
    }
  });
});

describe("processing path", () => {
  test("a 50 MB file goes to the worker and back, with ordered progress, save and read", async () => {
    const d = freshDirs();
    const s = await startApp({ binary: testHost, env: envFor(d, { TARNWICK_WORKER: testWorker }) });
    try {
      await s.url(`${ORIGIN}/`);
      await s.waitFor("return document.readyState === 'complete'");
      await s.execute(`const b = window.__TARNWICK_IPC__; window.__progress = []; window.__channel = b.nextId++;
                       b.callbacks.set(window.__channel, (p) => window.__progress.push(p.step));`);
      const channel = await s.execute("return window.__channel");
      const size = 50 * 1024 * 1024;
      const reply = await s.invokeWithFiles(
        "plugin:test|echo",
        { steps: 25, onProgress: { __channel: channel }, note: "photo-90°" },
        [{ name: "big-°.bin", type: "application/octet-stream", size, seed: 7 }],
      );
      assert.equal(reply.ok, true, reply.error);
      assert.equal(reply.value.result.bytes, size);
      assert.equal(reply.value.result.args.note, "photo-90°");
      // The same checksum as the worker's, computed here over the same bytes.
      let sum = 0;
      for (let i = 0; i < size; i++) sum = (sum * 31 + ((i * 7) & 255)) % 1000000007;
      assert.equal(reply.value.result.checksum, sum);
      const progress = await s.waitFor("return window.__progress.length === 25 && window.__progress");
      assert.deepEqual(progress, Array.from({ length: 25 }, (_, i) => i + 1));

      const [out] = reply.value.outputs;
      assert.equal(out.name, "echo-big-°.bin");
      assert.equal(out.size, size);
      const saved = [];
      for (let i = 0; i < 2; i++) saved.push(await s.invoke("plugin:processing|save", { id: out.id }));
      assert.deepEqual(saved.map((r) => r.value?.name), ["echo-big-°.bin", "echo-big-° (1).bin"]);
      assert.equal(readFileSync(path.join(d.downloads, "echo-big-°.bin")).length, size);

      const small = await s.invokeWithFiles("plugin:test|echo", { steps: 0 }, [{ name: "s.bin", type: "x", size: 5, seed: 3 }]);
      const bytes = await s.executeAsync(`const [id, done] = arguments;
        fetch("/__ipc/" + encodeURIComponent("plugin:processing|read"), {method: "POST", body: JSON.stringify({id})})
          .then(async (r) => done([r.headers.get("Content-Type"), Array.from(new Uint8Array(await r.arrayBuffer()))]));`,
        small.value.outputs[0].id);
      assert.deepEqual(bytes, ["application/octet-stream", [0, 3, 6, 9, 12]]);

      const failed = await s.invoke("plugin:test|fail", { message: "Failed to read the PDF" });
      assert.deepEqual(failed, { ok: false, error: "Failed to read the PDF", kind: "input" });
      const crashed = await s.invoke("plugin:test|crash");
      assert.deepEqual(crashed, { ok: false, error: "The processing worker stopped unexpectedly", kind: "internal" });
      const again = await s.invokeWithFiles("plugin:test|echo", { steps: 0 }, [{ name: "a", type: "x", size: 1, seed: 1 }]);
      assert.equal(again.ok, true, again.error);

      // This host's body limit is 64 MiB: a larger body is refused with a clear text.
      const tooLarge = await s.invokeWithFiles("plugin:test|echo", {}, [
        { name: "huge.bin", type: "x", size: 65 * 1024 * 1024, seed: 1 },
      ]);
      assert.deepEqual(tooLarge, { ok: false, error: "request body is larger than the limit of 64 MiB" });
    } finally {
      await s.delete();
    }
  });
});

describe("command registration", () => {
  test("every command a service registers is permitted by the list", async (t) => {
    const d = freshDirs();
    const child = track(
      spawn(app, [], { env: { ...process.env, ...envFor(d) }, stdio: ["ignore", "pipe", "pipe"] }),
    );
    let err = "";
    child.stderr.on("data", (x) => (err += x));
    for (let i = 0; i < 300 && !err.includes("commands: permitted but not registered:"); i++) await sleep(50);
    child.kill("SIGTERM");
    await waitForExit(child, 10000);
    assert.match(err, /^commands: registered but not permitted: none$/m);
    const unregistered = /^commands: permitted but not registered: (.*)$/m.exec(err);
    assert.ok(unregistered, err);
    t.diagnostic(`permitted but not registered: ${unregistered[1]}`);
    // Every worker command is both declared and permitted.
    assert.doesNotMatch(unregistered[1], /plugin:(imaging|raster|pdf|processing)\|/);
  });
});
