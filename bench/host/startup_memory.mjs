// Start-up time and idle memory of the host against WebKitGTK's own MiniBrowser, loading the
// same boot page, in one run. Both are started by WebKitWebDriver the same way, so its
// overhead falls on both sides.
//   load: process start (just before the session request) -> the page's load event
//   memory: proportional set size (PSS) of the browser process and every WebKit child after
//           the page has idled, summed
// Usage: node bench/host/startup_memory.mjs <build dir> [runs]
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";

import { startApp, stopAll, tempDir, track } from "../../e2e/webdriver.mjs";

const build = path.resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 5);
const host = path.join(build, "Tarnwick.app", "Contents", "MacOS", "tarnwick");
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const dist = path.join(build, "frontend-dist");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function children(pid) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // gone
    }
  }
  return out;
}

function descendants(pid) {
  const all = [];
  for (const child of children(pid)) all.push(child, ...descendants(child));
  return all;
}

function pssKiB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return Number(text.match(/^Pss:\s+(\d+) kB/m)[1]);
  } catch {
    return 0;
  }
}

async function measure(label, binary, url, env, args = []) {
  const t0 = Date.now();
  const session = await startApp({ binary, env, args });
  await session.url(url);
  const loadEnd = await session.execute("return performance.timing.loadEventStart");
  const loadMs = loadEnd - t0;
  await sleep(3000); // idle
  const pids = descendants(session.driver.pid);
  const pss = pids.reduce((n, pid) => n + pssKiB(pid), 0);
  await session.delete();
  await stopAll();
  return { label, loadMs, pssMiB: pss / 1024, processes: pids.length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The same page for MiniBrowser, from a local HTTP server over the same built files.
const server = track(
  spawn("python3", ["-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dist], {
    stdio: ["ignore", "pipe", "pipe"],
  }),
);
const port = await new Promise((resolve) => {
  const onData = (d) => {
    const m = String(d).match(/port (\d+)/);
    if (m) resolve(Number(m[1]));
  };
  server.stdout.on("data", onData);
  server.stderr.on("data", onData);
});

const variants = [
  { label: "MiniBrowser", binary: miniBrowser, url: `http://127.0.0.1:${port}/index.html`, env: {} },
  { label: "tarnwick (compositing off)", binary: host, url: "tarnwick://localhost/", env: {} },
  // Without the login shell: its run goes beside start-up and should cost nothing here.
  { label: "tarnwick (SHELL=/bin/sh)", binary: host, url: "tarnwick://localhost/", env: { SHELL: "/bin/sh" } },
  {
    label: "tarnwick (compositing on)",
    binary: host,
    url: "tarnwick://localhost/",
    env: { TARNWICK_COMPOSITING: "1" },
  },
];
const results = Object.fromEntries(variants.map((v) => [v.label, []]));
for (let i = 0; i < runs; i++) {
  for (const v of variants) {
    const env = { ...v.env, TARNWICK_INSTANCE_DIR: tempDir("bench-si-") };
    results[v.label].push(await measure(v.label, v.binary, v.url, env));
  }
}
server.kill();

const base = results.MiniBrowser;
const baseLoad = median(base.map((r) => r.loadMs));
const basePss = median(base.map((r) => r.pssMiB));
console.log(`runs: ${runs} (medians)`);
console.log("variant                          load ms   ratio   idle PSS MiB   ratio   processes");
for (const v of variants) {
  const rs = results[v.label];
  const load = median(rs.map((r) => r.loadMs));
  const pss = median(rs.map((r) => r.pssMiB));
  console.log(
    `${v.label.padEnd(32)} ${String(load).padStart(7)}   ${(load / baseLoad).toFixed(2).padStart(5)}` +
      `   ${pss.toFixed(1).padStart(12)}   ${(pss / basePss).toFixed(2).padStart(5)}   ${rs[0].processes}`,
  );
}
