// A small W3C WebDriver client for WebKitWebDriver, and helpers that start and stop the
// processes of one test run. Every process started here is stopped by stopAll().
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// In the page: a failed reply as {ok: false, error[, kind]}.
const FAILURE_OF = `const failureOf = (r, t) => {
         if ((r.headers.get("Content-Type") || "").startsWith("application/json")) {
           try { const f = JSON.parse(t); return {ok: false, error: f.message, kind: f.kind}; } catch {}
         }
         return {ok: false, error: t};
       };`;

const started = new Set();

export function track(child) {
  started.add(child);
  child.on('exit', () => started.delete(child));
  return child;
}

export async function stopAll() {
  for (const child of [...started]) {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await waitForExit(child, 3000).catch(() => child.kill('SIGKILL'));
    }
  }
}

export function waitForExit(child, ms) {
  return new Promise((resolve, reject) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      resolve({code: child.exitCode, signal: child.signalCode});
      return;
    }
    const timer = setTimeout(
        () => reject(new Error(`process ${child.pid} still running after ${ms} ms`)), ms);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({code, signal});
    });
  });
}

export function tempDir(prefix) {
  return mkdtempSync(path.join(os.tmpdir(), prefix));
}

export function removeDir(dir) {
  rmSync(dir, {recursive: true, force: true});
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async command(method, route, body) {
    const response = await fetch(`${this.base}/session/${this.id}${route}`, {
      method,
      headers: {'Content-Type': 'application/json'},
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) {
      const err = new Error(`${method} ${route}: ${json.value?.error}: ${json.value?.message}`);
      err.webdriver = json.value;
      throw err;
    }
    return json.value;
  }

  url(url) {
    return this.command('POST', '/url', {url});
  }
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', {script, args});
  }
  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', {script, args});
  }
  windowRect() {
    return this.command('GET', '/window/rect');
  }
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }
  alertText() {
    return this.command('GET', '/alert/text');
  }
  acceptAlert() {
    return this.command('POST', '/alert/accept', {});
  }
  async delete() {
    await fetch(`${this.base}/session/${this.id}`, {method: 'DELETE'}).catch(() => {});
  }

  // Runs invoke() in the page; resolves {ok, value} or {ok: false, error} (and the failure's
  // kind when the host sends {kind, message}).
  invoke(command, args = {}) {
    return this.executeAsync(
        `const [command, args, done] = arguments;
       ${FAILURE_OF}
       const url = "/__ipc/" + encodeURIComponent(command);
       fetch(url, {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(args)})
         .then(async (r) => { const t = await r.text(); done(r.ok ? {ok: true, value: t === "" ? null : JSON.parse(t)} : failureOf(r, t)); })
         .catch((e) => done({ok: false, error: String(e)}));`,
        command,
        args,
    );
  }

  // Sends files the way frontend/shell/ipc.ts does: one binary body, arguments in headers.
  invokeWithFiles(command, args, files) {
    return this.executeAsync(
      `const [command, args, files, done] = arguments;
       ${FAILURE_OF}
       const parts = files.map((f) => new Uint8Array(f.size).map((_, i) => (i * f.seed) & 255));
       const body = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
       let o = 0; for (const p of parts) { body.set(p, o); o += p.length; }
       const list = files.map((f, i) => ({name: f.name, type: f.type, size: parts[i].length}));
       fetch("/__ipc/" + encodeURIComponent(command), {method: "POST", body,
         headers: {"Tarnwick-Args": encodeURIComponent(JSON.stringify(args)),
                   "Tarnwick-Files": encodeURIComponent(JSON.stringify(list))}})
         .then(async (r) => { const t = await r.text(); done(r.ok ? {ok: true, value: JSON.parse(t)} : failureOf(r, t)); })
         .catch((e) => done({ok: false, error: String(e)}));`,
      command,
      args,
      files,
    );
  }

  async waitFor(script, {timeout = 10000, interval = 100} = {}, ...args) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      last = await this.execute(script, ...args).catch((e) => e);
      if (last === true || (last && last !== false && !(last instanceof Error))) return last;
      await sleep(interval);
    }
    throw new Error(`timed out waiting for: ${script} (last: ${last})`);
  }
}

// Starts WebKitWebDriver and a session that launches the app with --automation.
export async function startApp({binary, env = {}, args = []}) {
  const port = await freePort();
  const driver = track(
      spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
        env: {...process.env, ...env},
        stdio: ['ignore', 'pipe', 'pipe'],
      }),
  );
  let log = '';
  driver.stdout.on('data', (d) => (log += d));
  driver.stderr.on('data', (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0;; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      // not up yet
    }
    if (i > 100) throw new Error('WebKitWebDriver did not start: ' + log);
    await sleep(50);
  }
  const response = await fetch(`${base}/session`, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': {binary, args: ['--automation', ...args]},
        },
      },
    }),
  });
  const json = await response.json();
  if (!response.ok) throw new Error('session failed: ' + JSON.stringify(json) + '\n' + log);
  const session = new Session(base, json.value.sessionId);
  session.driver = driver;
  session.log = () => log;
  return session;
}
