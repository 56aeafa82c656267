// End-to-end checks of the page boundary in the real host window: the Content-Security-Policy
// keeps remote scripts and connections out, a frame cannot drop a file into Downloads, and
// deep links to paths without a page leave the current screen alone (at start and while
// running).
//   node --test e2e/page-boundary.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { closeApp, INTAKE, openApp, sleep, workDirs } from "./app-session.mjs";
import { startApp, stopAll, track, waitForExit } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.env.TARNWICK_BUILD ?? path.join(here, "..", "build"));
const app = path.join(build, "Tarnwick.app", "Contents", "MacOS", "tarnwick");
const ORIGIN = "tarnwick://localhost";
const SCHEME = "app-k4pz8wq2mx7r1bte";

const { work, dirs } = workDirs("tw-boundary-");
after(() => closeApp(undefined, work));

// A plain http server on 127.0.0.1 with one script; its request log tells whether the page
// ever asked.
async function startScriptServer() {
  const root = path.join(work, "www");
  mkdirSync(root, { recursive: true });
  writeFileSync(path.join(root, "remote.js"), "window.__remote = 'ran';\n");
  const server = track(
    spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"], {
      cwd: root,
      stdio: ["ignore", "pipe", "pipe"],
    }),
  );
  let log = "";
  server.stdout.on("data", (d) => (log += d));
  server.stderr.on("data", (d) => (log += d));
  for (let i = 0; i < 100 && !/port (\d+)/.test(log); i++) await sleep(50);
  const port = Number(/port (\d+)/.exec(log)?.[1]);
  assert.ok(port > 0, log);
  return { url: `http://127.0.0.1:${port}/remote.js`, requests: () => log.split("\n").filter((l) => l.includes("GET ")), stop: () => server.kill() };
}

describe("page boundary", () => {
  let s;
  let server;
  before(async () => {
    server = await startScriptServer();
    s = await openApp(dirs);
  });
  after(async () => {
    server?.stop();
    await s?.delete();
    await stopAll();
  });

  test("every asset carries the policy, and a remote script injected into the page never runs", async () => {
    // The server does answer: only the policy stands between it and the page.
    assert.equal((await fetch(server.url)).status, 200);
    const seenBefore = server.requests().length;
    const headers = await s.executeAsync(`const done = arguments[0];
      Promise.all(["/", "/index.html", document.querySelector("script[type=module]").getAttribute("src")]
        .map((p) => fetch(p).then((r) => r.headers.get("Content-Security-Policy")))).then(done, (e) => done(String(e)));`);
    for (const policy of headers) {
      assert.match(policy, /default-src 'none'/);
      assert.match(policy, /script-src tarnwick:( 'sha256-[^']+')*;/);
      assert.match(policy, /img-src tarnwick: blob: data:/);
    }
    const outcome = await s.executeAsync(
      `const [url, done] = arguments;
       const tag = document.createElement("script");
       tag.src = url;
       tag.onload = () => done("loaded");
       tag.onerror = () => done("refused");
       document.head.appendChild(tag);`,
      server.url,
    );
    assert.equal(outcome, "refused");
    const connected = await s.executeAsync(
      `const [url, done] = arguments;
       fetch(url).then(() => done("fetched"), () => done("refused"));`,
      server.url,
    );
    assert.equal(connected, "refused");
    await sleep(300);
    assert.equal(await s.execute("return window.__remote ?? null"), null);
    assert.equal(server.requests().length, seenBefore, server.requests().join("\n"));
    // The page itself still works under the policy: the intake screen is there.
    assert.equal(await s.execute(`return !!document.querySelector('${INTAKE}')`), true);
  });

  test("a data: frame drops nothing into Downloads; the page's own download link still saves", async () => {
    await s.execute(`for (const type of ["application/octet-stream", "application/x-msdownload"]) {
        const frame = document.createElement("iframe");
        frame.src = "data:" + type + ";base64,TVqQAAMAAAAEAAAA";
        document.body.appendChild(frame);
      }`);
    await sleep(2000);
    assert.deepEqual(readdirSync(dirs.downloads), []);
    await s.execute(`const a = document.createElement("a");
      a.href = URL.createObjectURL(new Blob(["own"], { type: "text/plain" }));
      a.download = "own.txt";
      document.body.appendChild(a);
      a.click();
      a.remove();`);
    let names = [];
    for (let i = 0; i < 100 && names.length === 0; i++) {
      names = readdirSync(dirs.downloads);
      await sleep(100);
    }
    assert.deepEqual(names, ["own.txt"]);
  });

  test("a deep link to a path without a page, arriving while running, keeps the intake screen", async () => {
    const second = (url) => {
      const child = track(
        spawn(app, [url], {
          env: { ...process.env, TARNWICK_INSTANCE_DIR: dirs.instance, TARNWICK_DOWNLOAD_DIR: dirs.downloads },
          stdio: "ignore",
        }),
      );
      return waitForExit(child, 10000);
    };
    assert.equal((await second(`${SCHEME}://localhost/abc`)).code, 0);
    // A known link after it: once it has arrived, the unknown one has been handled too.
    assert.equal((await second(`${SCHEME}://localhost/?from=link`)).code, 0);
    await s.waitFor("return location.search === '?from=link'", { timeout: 10000 });
    assert.equal(await s.execute("return location.pathname"), "/");
    assert.equal(await s.execute(`return !!document.querySelector('${INTAKE}')`), true);
    assert.equal(await s.execute("return document.body.innerText.includes('No page at')"), false);
  });
});

describe("deep link at start", () => {
  test("a link to a path without a page opens the intake screen", async () => {
    const instance = path.join(work, "start-instance");
    mkdirSync(instance);
    const s = await startApp({
      binary: app,
      args: [`${SCHEME}://localhost/abc`],
      env: {
        TARNWICK_INSTANCE_DIR: instance,
        TARNWICK_DOWNLOAD_DIR: dirs.downloads,
        TARNWICK_TEST_MODE: "1",
        WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      },
    });
    try {
      await s.url(`${ORIGIN}/`);
      await s.waitFor(`return !!document.querySelector('${INTAKE}')`, { timeout: 30000 });
      assert.deepEqual(await s.invoke("plugin:deep-link|get_current"), { ok: true, value: [`${SCHEME}://localhost/abc`] });
      assert.equal(await s.execute("return location.pathname"), "/");
      assert.equal(await s.execute("return document.body.innerText.includes('No page at')"), false);
    } finally {
      await s.delete();
      await stopAll();
    }
  });
});
