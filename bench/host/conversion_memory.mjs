// Memory over many conversions in the real window: a real photo through the editor (convert,
// resize), Rotate & Flip and Adjust Filters, and a real PDF through Compress PDF and PDF to
// images, with "← Back" between tools, as a user does. After every conversion it samples the
// host's and the workers' resident size (/proc/PID/status); at the end it waits 10 s and
// samples the workers again.
//   targets: host RSS within +50 MiB of its level after the first conversion;
//            main worker within +100 MiB of its idle level, 10 s after the last job
// Usage: node bench/host/conversion_memory.mjs <build dir> [conversions] [photo.jpg] [doc.pdf]
//   (inside scripts/with-xvfb.sh; bench/host/run.sh soak does both). Without a photo it
//   re-saves /usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg (mate-backgrounds)
//   at JPEG quality 95 (4.9 MB); without a PDF it unpacks Valgrind's manual
//   (/usr/share/doc/valgrind/valgrind_manual.pdf.gz, 397 pages).
// TARNWICK_SOAK_LOG, when set, receives one JSON line per sample; TARNWICK_SOAK_SMAPS, a folder
// that receives the host's and the main worker's /proc/PID/smaps at the start and the end; TARNWICK_SOAK_WRAPPER, when
// set, is a command the host runs under (e.g. "heaptrack -o /tmp/host"), to find what holds memory.
import { execFileSync } from "node:child_process";
import { appendFileSync, copyFileSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";

process.env.TARNWICK_BUILD = path.resolve(process.argv[2] ?? "build");
const { closeApp, openApp, pageHelpers, sleep, workDirs } = await import("../../e2e/app-session.mjs");
const { startApp } = await import("../../e2e/webdriver.mjs");

const conversions = Number(process.argv[3] ?? 100);
const { work, dirs } = workDirs("tw-soak-");
const soakLog = process.env.TARNWICK_SOAK_LOG;

function inputs() {
  const photo = path.join(dirs.files, "photo.jpg");
  if (process.argv[4]) copyFileSync(process.argv[4], photo);
  else
    execFileSync("convert", ["/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg", "-quality", "95", photo]);
  const doc = path.join(dirs.files, "manual.pdf");
  if (process.argv[5]) copyFileSync(process.argv[5], doc);
  else writeFileSync(doc, execFileSync("gzip", ["-dc", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz"], { maxBuffer: 1 << 28 }));
  return { photo, doc };
}

// --- processes ----------------------------------------------------------------------------

function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === pid) out.push({ pid: Number(entry), start: Number(fields[19]) });
    } catch {
      // gone
    }
  }
  return out;
}

const comm = (pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim();

function findHost(driverPid) {
  const queue = [driverPid];
  while (queue.length) {
    const pid = queue.shift();
    for (const child of childrenOf(pid)) {
      if (comm(child.pid) === "tarnwick") return child.pid;
      queue.push(child.pid);
    }
  }
  throw new Error("no tarnwick process under the driver");
}

// The host's workers, oldest first: the main one is started first (the page prepares it).
const workers = (host) =>
  childrenOf(host)
    .filter((c) => comm(c.pid).startsWith("tarnwick-worke"))
    .sort((a, b) => a.start - b.start)
    .map((c) => c.pid);

// Resident sizes in MiB: all, anonymous (heap), shared memory (memfds).
function memory(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/status`, "utf8");
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0) / 1024;
    return { rss: field("VmRSS"), anon: field("RssAnon"), shmem: field("RssShmem") };
  } catch {
    return { rss: 0, anon: 0, shmem: 0 };
  }
}

// --- the page -----------------------------------------------------------------------------

let s;
const h = pageHelpers(() => s, dirs);

const setField = h.setField;
const sliderFor = h.fieldFor;

// Clicks a button once the view has enabled it (analyses and previews run first).
async function press(label) {
  await s.waitFor(
    `return [...document.querySelectorAll("button")].some((b) => b.innerText.includes(arguments[0]) && !b.disabled)`,
    { timeout: 60000 },
    label,
  );
  await h.click(label);
}

// The one file a save put into the (emptied) Downloads folder, then removed again.
async function saved() {
  for (let i = 0; i < 1200; i++) {
    const names = readdirSync(dirs.downloads).filter((n) => !n.startsWith("."));
    if (names.length > 0) {
      await h.savedNotice(names[0]);
      const size = statSync(path.join(dirs.downloads, names[0])).size;
      for (const n of names) rmSync(path.join(dirs.downloads, n), { force: true });
      return { name: names[0], size };
    }
    await sleep(100);
  }
  throw new Error("nothing was saved");
}

async function openPhoto(files, tool) {
  await h.chooseOnIntake(files);
  await h.text("Image Tools");
  if (tool) {
    await h.click("All Tools");
    await h.text("Select Operation");
    await h.click(tool, ".tool-card");
  }
}

async function openPdf(files, tool) {
  await h.chooseOnIntake(files);
  await h.text("PDF Tools");
  if (tool) await h.click(tool, ".sidebar-entry");
  await s.waitFor("return !!document.querySelector('.pdf-tool')", { timeout: 20000 });
}

function tools({ photo, doc }) {
  return [
    {
      name: "editor: convert to PNG",
      async run() {
        await openPhoto([photo]);
        await s.waitFor("return document.querySelector('#editor-width')?.value === '3840'", { timeout: 30000 });
        await h.click("JPEG", ".format-tool__format-button");
        await h.text("Select File Format");
        await h.click("PNG", ".format-picker__format");
        await press("Process & Download");
        return saved();
      },
    },
    {
      name: "editor: resize to 1920",
      async run() {
        await h.typeInto("#editor-width", "1920");
        await press("Process & Download");
        return saved();
      },
    },
    {
      name: "rotate 90°",
      async run() {
        await openPhoto([photo], "Rotate & Flip");
        await h.previewShown();
        await h.click("90°");
        await press("Apply & Download");
        return saved();
      },
    },
    {
      name: "filters: contrast",
      async run() {
        await openPhoto([photo], "Adjust Filters");
        await h.previewShown();
        await setField(await sliderFor("Contrast"), "140");
        await press("Apply & Download");
        return saved();
      },
    },
    {
      name: "compress PDF",
      async run() {
        await openPdf([doc], "Compress PDF");
        await press("Compress & Preview");
        await s.waitFor("return document.body.innerText.includes('Compression Complete')", { timeout: 120000 });
        await press("Download Compressed PDF");
        return saved();
      },
    },
    {
      name: "PDF to images",
      async run() {
        await openPdf([doc]);
        await h.text("Total pages:");
        await press("Convert & Download");
        return saved();
      },
    },
  ];
}

// The app as the end-to-end suites start it, or under the wrapper.
async function open() {
  const wrapper = process.env.TARNWICK_SOAK_WRAPPER;
  if (!wrapper) return openApp(dirs);
  const app = path.join(process.env.TARNWICK_BUILD, "Tarnwick.app", "Contents", "MacOS", "tarnwick");
  const script = path.join(work, "wrapped-host");
  writeFileSync(script, `#!/bin/sh\nexec ${wrapper} '${app}' "$@"\n`, { mode: 0o755 });
  const session = await startApp({
    binary: script,
    env: { TARNWICK_INSTANCE_DIR: dirs.instance, TARNWICK_DOWNLOAD_DIR: dirs.downloads, TARNWICK_TEST_MODE: "1" },
  });
  await session.url("tarnwick://localhost/");
  await session.waitFor("return !!document.querySelector('[data-testid=file-chooser]')", { timeout: 60000 });
  return session;
}

// --- the run ------------------------------------------------------------------------------

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (x) => x.toFixed(1);

const files = inputs();
const photoSize = statSync(files.photo).size;
const docSize = statSync(files.doc).size;
s = await open();
let exitCode = 0;
try {
  const host = findHost(s.driver.pid);
  await sleep(3000);
  const [idleWorker] = workers(host);
  const smaps = (name) => {
    if (process.env.TARNWICK_SOAK_SMAPS)
      for (const [who, pid] of [["host", host], ["worker", workers(host)[0]]])
        if (pid) writeFileSync(path.join(process.env.TARNWICK_SOAK_SMAPS, `${who}-${name}.smaps`), readFileSync(`/proc/${pid}/smaps`));
  };
  smaps("start");
  const start = { host: memory(host), worker: idleWorker ? memory(idleWorker) : { rss: 0 } };
  console.log(`photo ${(photoSize / 1e6).toFixed(2)} MB, PDF ${(docSize / 1e6).toFixed(2)} MB; ${conversions} conversions`);
  console.log(`start: host ${mib(start.host.rss)} MiB, main worker ${mib(start.worker.rss)} MiB (idle)`);
  const steps = tools(files);
  const samples = [];
  for (let i = 0; i < conversions; i++) {
    const step = steps[i % steps.length];
    const t0 = Date.now();
    const out = await step.run();
    const ws = workers(host).map((pid) => memory(pid).rss);
    const sample = { i: i + 1, tool: step.name, ms: Date.now() - t0, output: out.size, host: memory(host), workers: ws };
    samples.push(sample);
    if (soakLog) appendFileSync(soakLog, JSON.stringify(sample) + "\n");
    if (process.env.TARNWICK_TRACE || i < steps.length || (i + 1) % 10 === 0)
      console.log(
        `#${String(i + 1).padStart(3)} ${step.name.padEnd(24)} ${String(sample.ms).padStart(6)} ms  host ${mib(sample.host.rss)} MiB` +
          ` (anon ${mib(sample.host.anon)}, shmem ${mib(sample.host.shmem)})  workers ${ws.map(mib).join(" / ")} MiB`,
      );
  }
  await h.click("← Back");
  await sleep(10000);
  smaps("end");
  const end = { host: memory(host), workers: workers(host).map((pid) => memory(pid).rss) };
  const first = samples[0].host.rss;
  const hostGrowth = samples.map((x) => x.host.rss - first);
  const mainWorker = samples.map((x) => x.workers[0] ?? 0);
  console.log("");
  console.log(`host RSS after the first conversion: ${mib(first)} MiB`);
  console.log(
    `host growth over it: median ${mib(median(hostGrowth))} MiB, worst ${mib(Math.max(...hostGrowth))} MiB, ` +
      `at the end (10 s after "← Back") ${mib(end.host.rss - first)} MiB (target ≤ 50)`,
  );
  console.log(
    `main worker after each job: median ${mib(median(mainWorker))} MiB, worst ${mib(Math.max(...mainWorker))} MiB; ` +
      `10 s after the last job ${mib(end.workers[0] ?? 0)} MiB = idle ${end.workers[0] ? "+" + mib(end.workers[0] - start.worker.rss) : "(no worker)"} MiB (target ≤ +100)`,
  );
  console.log(`quick worker 10 s after the last job: ${end.workers[1] !== undefined ? mib(end.workers[1]) + " MiB" : "none"}`);
  const perTool = {};
  for (const x of samples) (perTool[x.tool] ??= []).push(x.ms);
  for (const [tool, ms] of Object.entries(perTool))
    console.log(`  ${tool.padEnd(24)} median ${median(ms)} ms, worst ${Math.max(...ms)} ms`);
  if (end.host.rss - first > 50 || (end.workers[0] ?? 0) - start.worker.rss > 100) exitCode = 1;
} catch (error) {
  console.error(error);
  await h.shot("soak-failure").catch(() => {});
  exitCode = 2;
} finally {
  await closeApp(s, work);
}
process.exit(exitCode);
