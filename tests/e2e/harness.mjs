// End-to-end harness: drives the real `vesk-dashboard` window through WebKitWebDriver (Debian's
// webkit2gtk-driver) with plain HTTP. Run the tests under a display: `xvfb-run -a node --test tests/e2e/*.test.mjs`.
//
// Usage in a test file (tests/e2e/<name>.test.mjs):
//
//   import { test } from "node:test";
//   import assert from "node:assert/strict";
//   import { withApp } from "./harness.mjs";
//
//   test("boot status answers", async () => {
//     await withApp(async (app) => {
//       const answer = await app.invoke("get_boot_status");      // {ok: value} or {err: rejection}
//       assert.equal(answer.ok.cacheReady, true);
//     });
//   });
//
// Every app runs with a fresh temporary HOME (holding an empty ~/Documents, the default scan root), XDG_DATA_HOME,
// XDG_CONFIG_HOME and XDG_CACHE_HOME (removed afterwards); `setup(home)` may lay out files before the app starts
// (e.g. ~/Documents/x/.planning).
// Environment: VESK_APP (the executable; default build/vesk-dashboard), VESK_WEBDRIVER (default
// WebKitWebDriver), VESK_E2E_SHOTS (a folder: a screenshot of every app is saved there when it closes).
//
// The app handle:
//   app.home, app.dataHome, app.configHome     the temporary folders
//   app.execute(body, ...args)                 runs `body` (a function's source text or a function) in the page,
//                                              synchronously; returns its JSON-serialisable result
//   app.executeAsync(body, ...args)            `body` gets a `done(value)` callback as its last argument
//   app.invoke(command, args)                  window.vesk.invoke in the page → {ok: value} | {err: rejection}
//   app.waitFor(body, {timeoutMs})             polls app.execute(body) until it returns a truthy value (default
//                                              bound 30 s: a busy machine may take long, a passing wait returns early)
//   app.url(), app.navigate(url)               the current URL; WebDriver navigation (bounded by timeoutMs)
//   app.title()                                the document title
//   app.screenshot(file?)                      PNG bytes of the page (written to `file` when given)
//   app.webdriver(method, path, body)          raw WebDriver call on this session
// Every WebDriver request is bounded (default 30 s) so a wedged app fails the test instead of hanging it.
//
// Options of withApp besides setup, timeoutMs and env:
//   args: [...]                 extra arguments for the app (after --automation)
//   bus: {watcher, host}        runs the app on a private session bus (dbus-run-session) and, unless watcher is
//                               false, with our fake status notifier watcher (host: false makes it report none);
//                               without it the app gets no session bus at all; the bus ends with the test
// Then app.bus is that bus (see privateBus), app.pid the app's process id and app.output() what the driver and
// the app printed so far. Cleanup ends the app by its process id: with a tray icon, closing its window no longer
// ends it. launchApp() starts the app without WebDriver (for launches whose window stays hidden).
//   binary: path                another executable to start in place of VESK_APP (a copy of it, say)
//
// Helpers shared by the test files: runWithProgress(app, command) (a long command with a progress channel, failing
// the test on a rejection), click(app, css) (a real pointer click), openTab(app, label) (a tab by its label),
// copyFromCard(app, name) (a portfolio card's copy button, until it read "Copied"), stillness (a page function: nothing animates), resizeWindow(app, width, height) (a new size, taken and still),
// decodePng(png) (its pixels), pngColours(png) and assertNotBlank(png, name).
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import assert from "node:assert/strict";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const APP = process.env.VESK_APP || path.join(repoRoot, "build", "vesk-dashboard");
export const DRIVER = process.env.VESK_WEBDRIVER || "WebKitWebDriver";
export const ORIGIN = "vesk://localhost";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs in the page: draws a frame every 100 ms until stopRedraw runs, each with a transparent pixel added and taken
// away again.
function redraw() {
  clearInterval(window.__veskRedraw);
  window.__veskRedraw = setInterval(() => {
    const pixel = document.createElement("div");
    pixel.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none";
    document.body.appendChild(pixel);
    requestAnimationFrame(() => pixel.remove());
  }, 100);
}

function stopRedraw() {
  clearInterval(window.__veskRedraw);
}

// Real data: REALDATA is ../shared/realdata beside the checkout (VESK_REALDATA_DIR overrides it). A test that reads it
// passes needsRealdata() as its options, so a checkout without the folder skips it with one line saying so:
//   test("the portfolio over the real projects", needsRealdata(), async () => { … });
// Where VESK_REALDATA_REQUIRED=1 (CI, which has the folder) nothing is skipped: a missing folder fails the test.
// Sessions that must count as today at any hour are dated within todaySoFar().
export const REALDATA = process.env.VESK_REALDATA_DIR || path.resolve(repoRoot, "../shared/realdata");

/** node:test options for a test that reads REALDATA: a skip when the folder is missing, unless it is required. */
export function needsRealdata() {
  if (existsSync(REALDATA) || process.env.VESK_REALDATA_REQUIRED === "1") return {};
  return { skip: `no real data at ${REALDATA} (a checkout without ../shared/realdata beside it)` };
}

// Copies the real agent logs into `home`: the Claude Code ones into ~/Documents/schedoodle, the Codex ones, whose
// working folder begins with `codexFolder`, into ~/Documents/BS2BG (each log's "cwd" rewritten to point there).
export function copyRealLogs(home, codexFolder) {
  const copy = (source, target, from, to) => {
    mkdirSync(path.dirname(target), { recursive: true });
    writeFileSync(target, readFileSync(source, "utf8").replaceAll(`"cwd":"${from}`, `"cwd":"${to}`));
  };
  const docs = path.join(home, "Documents");
  const claude = path.join(REALDATA, "claude", "sample-project");
  for (const file of readdirSync(claude)) {
    copy(path.join(claude, file), path.join(home, ".claude/projects/-docs-schedoodle", file), "/path/to/Demo",
      path.join(docs, "schedoodle"));
  }
  const codex = path.join(REALDATA, "codex/2026/02/23");
  for (const file of readdirSync(codex)) {
    copy(path.join(codex, file), path.join(home, ".codex/sessions/2026/02/23", file), codexFolder,
      path.join(docs, "BS2BG"));
  }
}

/**
 * Where a test dates sessions it expects among today's figures, at any hour: {start, now} in milliseconds, the part
 * of today so far that is today both as the current UTC day (the portfolio's figures) and as the local day (the
 * heatmap and the charts), and `key`, that local day as "YYYY-MM-DD". Within the last `marginMs` before either day
 * ends it first waits for the next one, so the day rarely changes while the test runs; a test on a slow machine may
 * still outlast it, and what it checks of "today" must then hold for the day after too.
 */
export async function todaySoFar(marginMs = 120000) {
  const DAY = 86_400_000;
  const bounds = (now) => {
    const local = new Date(now);
    return {
      start: Math.max(now - (now % DAY), new Date(local.getFullYear(), local.getMonth(), local.getDate()).getTime()),
      end: Math.min(now - (now % DAY) + DAY, new Date(local.getFullYear(), local.getMonth(), local.getDate() + 1).getTime()),
    };
  };
  const { end } = bounds(Date.now());
  if (end - Date.now() < marginMs) await sleep(end - Date.now() + 1000);
  const now = Date.now();
  const local = new Date(now);
  const key = [local.getFullYear(), local.getMonth() + 1, local.getDate()].map((n) => String(n).padStart(2, "0")).join("-");
  return { start: bounds(now).start, now, key };
}

async function freePort() {
  return await new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The driver's descendants (the app and its web processes), from /proc.
function descendants(pid) {
  const found = [];
  const visit = (p) => {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      return;
    }
    for (const tid of tasks) {
      let children = "";
      try {
        children = readFileSync(`/proc/${p}/task/${tid}/children`, "utf8");
      } catch {
        continue;
      }
      for (const child of children.split(" ").filter(Boolean).map(Number)) {
        found.push(child);
        visit(child);
      }
    }
  };
  visit(pid);
  return found;
}

// True while the process runs: a process that has ended but is not yet reaped by its parent (a zombie) has gone.
function running(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "")[0] !== "Z";
  } catch {
    return false;
  }
}

// Waits up to `ms` for the processes to end, kills those left, and waits for them to be gone: a start that follows
// on the same folders must not meet one of them still holding the data folder's lock.
async function waitForExit(pids, ms) {
  const until = Date.now() + ms;
  while (pids.some(running) && Date.now() < until) await sleep(100);
  for (const p of pids.filter(running)) {
    try {
      process.kill(p, "SIGKILL");
    } catch {
      // already gone
    }
  }
  const killed = Date.now() + 30000;
  while (pids.some(running) && Date.now() < killed) await sleep(50);
}

async function request(base, method, route, body, timeoutMs = 30000) {
  const response = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const json = text ? JSON.parse(text) : {};
  if (!response.ok) {
    const error = new Error(`WebDriver ${method} ${route}: ${json.value?.error ?? response.status} ${json.value?.message ?? text}`);
    error.webdriver = json.value;
    throw error;
  }
  return json.value;
}

function asScript(body) {
  const source = typeof body === "function" ? body.toString() : String(body);
  // A function's source is called with the arguments WebDriver passes; plain text is used as it is.
  return typeof body === "function" ? `return (${source}).apply(null, arguments);` : source;
}

export const FAKE_WATCHER = process.env.VESK_FAKE_WATCHER || path.join(repoRoot, "build", "vesk-fake-watcher");
// An address where no bus listens: the app then has no session bus (and GIO starts none of its own).
const NO_BUS = "unix:path=/nonexistent/vesk-no-session-bus";

// Runs a helper program to its end and resolves with its standard output (UTF-8 text); rejects when it cannot start,
// fails, or has not ended after `timeoutMs` (it is killed then), so no caller waits on it for ever.
function runTool(command, args, { env = process.env, timeoutMs = 40000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    // Decoded as a stream, so a character split between two reads of the pipe stays whole.
    child.stdout.setEncoding("utf8");
    child.stderr.setEncoding("utf8");
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${command} ${args.join(" ")}: no answer within ${timeoutMs} ms`));
    }, timeoutMs);
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", (chunk) => (err += chunk));
    child.on("error", (error) => {
      clearTimeout(timer);
      reject(new Error(`${command}: ${error.message}`));
    });
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      if (code === 0) resolve(out);
      else reject(new Error(`${command} ${args.join(" ")}: ${signal ?? `exit ${code}`} ${err.trim()}`));
    });
  });
}

// gdbus prints its replies in the charset of its locale: in the C locale every character beyond ASCII becomes "?",
// which no reader can undo. So it runs in a UTF-8 locale of its own whatever the tests run in: C.UTF-8 (libc-bin
// has it on every Debian 12), and CHARSET, which GLib takes as the output charset even where no UTF-8 locale exists.
const GDBUS_ENV = { LC_ALL: "C.UTF-8", CHARSET: "UTF-8" };

// Reads the GVariant text that `gdbus call` prints (values with their type annotations) into plain values: a tuple
// or an array → an array, a dictionary → an object, a variant → {data: value}, a number of any width → a number, a
// byte string → its bytes with the closing zero. One pass over the text. Escapes as GLib prints them: in a string
// \uXXXX and \UXXXXXXXX (a control or other unprintable character) and \n, \t and the like; in a byte string
// \N, \NN or \NNN in octal (every byte outside printable ASCII) and the same letters; a backslash before any other
// character stands for that character.
export function parseGVariant(text) {
  let at = 0;
  const WORD = /[A-Za-z_][A-Za-z0-9_]*/y;
  const NUMBER = /[-+]?(?:0x[0-9a-fA-F]+|\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|inf|nan)/y;
  const TYPE = /\S+/y;
  const OCTAL = /[0-7]{1,3}/y;
  // Words that only name the type of the value after them.
  const TYPE_WORDS = new Set(["byte", "int16", "uint16", "int32", "uint32", "int64", "uint64", "handle", "double",
    "string", "objectpath", "signature", "boolean", "just"]);
  const ESCAPES = { a: "\x07", b: "\b", f: "\f", n: "\n", r: "\r", t: "\t", v: "\v" };
  const fail = (what) => {
    throw new Error(`GVariant text: ${what} at ${at}: ${text.slice(Math.max(0, at - 40), at + 40)}`);
  };
  const space = () => {
    while (at < text.length && /\s/.test(text[at])) at += 1;
  };
  const sticky = (re) => {
    re.lastIndex = at;
    const match = re.exec(text);
    return match ? match[0] : undefined;
  };
  const expect = (c) => {
    space();
    if (text[at] !== c) fail(`expected ${c}`);
    at += 1;
  };
  // A quoted string, or with `asBytes` the bytes of a byte string (its characters as UTF-8, its escapes as above).
  const quoted = (asBytes) => {
    const quote = text[at];
    at += 1;
    let out = "";
    const bytes = [];
    const put = (s) => (asBytes ? bytes.push(...Buffer.from(s, "utf8")) : (out += s));
    while (at < text.length && text[at] !== quote) {
      if (text[at] !== "\\") {
        const c = String.fromCodePoint(text.codePointAt(at));
        put(c);
        at += c.length;
        continue;
      }
      at += 1;
      if (at >= text.length) break;
      const octal = asBytes ? sticky(OCTAL) : undefined;
      const digits = asBytes ? 0 : { u: 4, U: 8 }[text[at]];
      if (octal !== undefined) {
        bytes.push(parseInt(octal, 8) & 0xff);
        at += octal.length;
      } else if (digits) {
        const hex = text.slice(at + 1, at + 1 + digits);
        const code = /^[0-9a-fA-F]+$/.test(hex) && hex.length === digits ? parseInt(hex, 16) : -1;
        if (code < 0 || code > 0x10ffff) fail(`bad escape \\${text[at]}${hex}`);
        put(String.fromCodePoint(code));
        at += 1 + digits;
      } else {
        put(ESCAPES[text[at]] ?? text[at]);
        at += 1;
      }
    }
    if (at >= text.length) fail("unterminated string");
    at += 1;
    return asBytes ? [...bytes, 0] : out;
  };
  const items = (close) => {
    const out = [];
    at += 1;
    for (;;) {
      space();
      if (text[at] === close) break;
      out.push(value());
      space();
      if (text[at] === ",") at += 1;
      else if (text[at] !== close) fail(`expected , or ${close}`);
    }
    at += 1;
    return out;
  };
  const dictionary = () => {
    const out = {};
    at += 1;
    for (;;) {
      space();
      if (text[at] === "}") break;
      const key = value();
      expect(":");
      out[String(key)] = value();
      space();
      if (text[at] === ",") at += 1;
      else if (text[at] !== "}") fail("expected , or }");
    }
    at += 1;
    return out;
  };
  function value() {
    space();
    const c = text[at];
    if (c === "(") return items(")");
    if (c === "[") return items("]");
    if (c === "{") return dictionary();
    if (c === "<") {
      at += 1;
      const data = value();
      expect(">");
      return { data };
    }
    if (c === "'" || c === '"') return quoted(false);
    if (c === "b" && (text[at + 1] === "'" || text[at + 1] === '"')) {
      at += 1;
      return quoted(true);
    }
    if (c === "@") {
      at = (sticky(TYPE), TYPE.lastIndex);
      return value();
    }
    const word = sticky(WORD);
    if (word === "true" || word === "false" || word === "nothing" || TYPE_WORDS.has(word)) {
      at += word.length;
      if (word === "nothing") return null;
      return TYPE_WORDS.has(word) ? value() : word === "true";
    }
    const number = sticky(NUMBER);
    if (number === undefined) fail("unexpected text");
    at += number.length;
    return Number(number);
  }
  const result = value();
  space();
  if (at !== text.length) fail("text after the value");
  return result;
}

// A private session bus from dbus-run-session, alive until stop() or until this process ends: the bus's shell waits
// on a pipe from this process, so the bus ends with it however it ends, and the bus keeps no test file running.
// Its handle:
//   bus.address                          the DBUS_SESSION_BUS_ADDRESS of the bus
//   bus.startWatcher({host})             starts our fake watcher on it; resolves with {registrations(), stop()}
//   bus.call(dest, path, method, ...args) `gdbus call` of "interface.Member" with arguments in GVariant text;
//                                        resolves with the reply's values (an array, see parseGVariant)
//   bus.property(dest, path, iface, name) the value of one property (the variant's content)
// Every call is bounded (30 s: an app on a busy machine may answer late) and rejects when gdbus fails or is missing,
// so a test never waits on one for ever.
export async function privateBus() {
  const session = spawn("dbus-run-session", ["--", "sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'], {
    stdio: ["pipe", "pipe", "ignore"],
    detached: true,
  });
  const end = async () => {
    session.stdin.destroy();
    try {
      process.kill(-session.pid, "SIGTERM");
    } catch {
      // already gone
    }
    if (session.exitCode === null && session.signalCode === null) {
      await Promise.race([new Promise((resolve) => session.once("exit", resolve)), sleep(3000)]);
    }
  };
  let address;
  try {
    address = await new Promise((resolve, reject) => {
      let text = "";
      const timer = setTimeout(() => reject(new Error("dbus-run-session gave no address")), 30000);
      session.on("error", (error) => {
        clearTimeout(timer);
        reject(new Error(`dbus-run-session: ${error.message}`));
      });
      session.on("exit", () => {
        clearTimeout(timer);
        reject(new Error(`dbus-run-session ended: ${text}`));
      });
      session.stdout.on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) {
          clearTimeout(timer);
          resolve(text.split("\n")[0].trim());
        }
      });
    });
  } catch (error) {
    await end();
    throw error;
  }
  for (const handle of [session, session.stdin, session.stdout]) handle.unref();
  const watchers = [];
  const call = async (dest, objectPath, method, ...args) =>
    parseGVariant(
      await runTool("gdbus", ["call", "--address", address, "--dest", dest, "--object-path", objectPath, "--method", method,
        "--timeout", "30", "--", ...args], { env: { ...process.env, ...GDBUS_ENV } }),
    );
  const bus = {
    address,
    startWatcher: async ({ host = true } = {}) => {
      const child = spawn(FAKE_WATCHER, host ? [] : ["--no-host"], {
        env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
        stdio: ["ignore", "pipe", "pipe"],
      });
      watchers.push(child);
      let out = "";
      let failed;
      child.on("error", (error) => (failed = error));
      child.stdout.on("data", (chunk) => (out += chunk));
      for (const handle of [child, child.stdout, child.stderr]) handle.unref();
      const stop = async () => {
        child.kill("SIGTERM");
        if (child.exitCode === null && child.signalCode === null) {
          await Promise.race([new Promise((resolve) => child.once("exit", resolve)), sleep(3000)]);
        }
      };
      const until = Date.now() + 30000;
      while (!out.includes("ready\n")) {
        if (Date.now() > until || child.exitCode !== null || failed) {
          await stop();
          throw new Error(`fake watcher did not start: ${failed?.message ?? out}`);
        }
        await sleep(20);
      }
      return { registrations: () => out.split("\n").filter((line) => line.startsWith("registered ")), stop };
    },
    call,
    property: async (dest, objectPath, iface, name) =>
      (await call(dest, objectPath, "org.freedesktop.DBus.Properties.Get", `'${iface}'`, `'${name}'`))[0].data,
    stop: async () => {
      for (const child of watchers) child.kill("SIGTERM");
      await end();
    },
  };
  return bus;
}

function tempFolders() {
  const root = mkdtempSync(path.join(os.tmpdir(), "vesk-e2e-"));
  const folders = {
    root,
    home: path.join(root, "home"),
    dataHome: path.join(root, "data"),
    configHome: path.join(root, "config"),
    cacheHome: path.join(root, "cache"),
  };
  for (const dir of [folders.home, folders.dataHome, folders.configHome, folders.cacheHome]) mkdirSync(dir, { recursive: true });
  return folders;
}

function appEnv(folders, busAddress, env) {
  return {
    ...process.env,
    HOME: folders.home,
    XDG_DATA_HOME: folders.dataHome,
    XDG_CONFIG_HOME: folders.configHome,
    XDG_CACHE_HOME: folders.cacheHome,
    DBUS_SESSION_BUS_ADDRESS: busAddress ?? NO_BUS,
    ...env,
  };
}

// The app's process among the driver's descendants.
function appPid(driverPid) {
  for (const pid of descendants(driverPid)) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] === APP) return pid;
    } catch {
      // gone
    }
  }
  return undefined;
}

// Starts the app directly (no WebDriver, no --automation) with `args`; runs `fn(app)` and always ends the app by
// its process id. app: {home, dataHome, pid, output(), exited(), exitCode(), startAnother(args), spawnAnother(args)}.
// app.startAnother(args, {timeoutMs}) starts the app once more with the same folders and bus and resolves with
// {code, output} when that process has ended (it is killed after timeoutMs, default 60 s, and code is then null).
// app.spawnAnother(args, {timeoutMs}) does the same but answers at once with {pid, output(), ended}, `ended`
// being that promise: for a start that goes on running. Every such process still running, and its web processes,
// end with the app.
export async function launchApp(fn, { setup, args = [], env = {}, bus } = {}) {
  const folders = tempFolders();
  if (setup) await setup(folders.home);
  const childEnv = appEnv(folders, bus?.address, env);
  const child = spawn(APP, args, { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });
  const others = [];
  const seen = new Set();
  const spawnAnother = (moreArgs = [], { timeoutMs = 60000 } = {}) => {
    const other = spawn(APP, moreArgs, { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });
    others.push(other);
    let text = "";
    other.stdout.on("data", (chunk) => (text += chunk));
    other.stderr.on("data", (chunk) => (text += chunk));
    const timer = setTimeout(() => other.kill("SIGKILL"), timeoutMs);
    const ended = new Promise((resolve) => {
      other.on("exit", (code) => {
        clearTimeout(timer);
        resolve({ code, output: text });
      });
    });
    return { pid: other.pid, output: () => text, ended };
  };
  const startAnother = (moreArgs = [], options = {}) => spawnAnother(moreArgs, options).ended;
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  // The app's web processes, noted while it runs: when the app ends first (Quit) they are no longer its children,
  // and they must not outlive the test's folders. So are those of later starts that run on.
  const sampler = setInterval(() => {
    for (const pid of [child.pid, ...others.map((o) => o.pid)]) descendants(pid).forEach((p) => seen.add(p));
  }, 100);
  try {
    return await fn({
      ...folders,
      pid: child.pid,
      output: () => output,
      exited: () => child.exitCode !== null,
      exitCode: () => child.exitCode,
      startAnother,
      spawnAnother,
    });
  } catch (error) {
    error.message += `\n--- app output ---\n${output.slice(-4000)}`;
    throw error;
  } finally {
    clearInterval(sampler);
    const running = others.filter((o) => o.exitCode === null && o.signalCode === null).map((o) => o.pid);
    const apps = [child.pid, ...running, ...new Set([...seen, ...[child.pid, ...running].flatMap(descendants)])];
    for (const pid of apps) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
    await waitForExit(apps, 5000);
    rmSync(folders.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

// Starts the app under a fresh WebDriver, runs `fn(app)`, and always cleans up.
export async function withApp(fn, { setup, timeoutMs = 30000, env = {}, args = [], bus: busOptions, binary = APP } = {}) {
  const root = mkdtempSync(path.join(os.tmpdir(), "vesk-e2e-"));
  const home = path.join(root, "home");
  const dataHome = path.join(root, "data");
  const configHome = path.join(root, "config");
  const cacheHome = path.join(root, "cache");
  for (const dir of [home, dataHome, configHome, cacheHome]) mkdirSync(dir, { recursive: true });
  // The default scan root: without it the portfolio's scan on opening would end "Scan failed" in every test.
  mkdirSync(path.join(home, "Documents"));
  const folders = { root, home, dataHome, configHome, cacheHome };
  // Whatever fails from here on, the bus and the folders go in the end.
  let bus;
  try {
    if (setup) await setup(home);
    let watcher;
    if (busOptions) {
      bus = await privateBus();
      if (busOptions.watcher !== false) watcher = await bus.startWatcher({ host: busOptions.host !== false });
    }
    return await driveApp(fn, { folders, bus, watcher, timeoutMs, env, args, binary });
  } finally {
    if (bus) await bus.stop();
    rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

// One WebDriver session on the app in `folders`: runs `fn(app)`, then ends the session, the app and the driver.
async function driveApp(fn, { folders, bus, watcher, timeoutMs, env, args, binary }) {
  const { root, home, dataHome, configHome } = folders;
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`], {
    env: appEnv(folders, bus?.address, env),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let driverLog = "";
  driver.stdout.on("data", (chunk) => (driverLog += chunk));
  driver.stderr.on("data", (chunk) => (driverLog += chunk));
  const base = `http://127.0.0.1:${port}`;

  let sessionId;
  try {
    // The driver needs a moment to listen.
    const started = Date.now();
    for (;;) {
      try {
        await request(base, "GET", "/status", undefined, 2000);
        break;
      } catch (error) {
        if (Date.now() - started > 30000) throw new Error(`WebKitWebDriver did not start: ${error.message}`);
        await sleep(100);
      }
    }
    const session = await request(
      base,
      "POST",
      "/session",
      { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } } } },
      timeoutMs,
    );
    sessionId = session.sessionId;
    const call = (method, route, body, ms = timeoutMs) => request(base, method, `/session/${sessionId}${route}`, body, ms);
    await call("POST", "/timeouts", { script: timeoutMs });

    const app = {
      home,
      dataHome,
      configHome,
      bus,
      watcher,
      pid: appPid(driver.pid),
      output: () => driverLog,
      webdriver: call,
      execute: (body, ...args) => call("POST", "/execute/sync", { script: asScript(body), args }),
      executeAsync: (body, ...args) => call("POST", "/execute/async", { script: asScript(body), args }),
      invoke: (command, args) =>
        call("POST", "/execute/async", {
          script: `const done = arguments[arguments.length - 1];
            window.vesk.invoke(arguments[0], arguments[1]).then(
              (value) => done({ ok: value === undefined ? null : value }),
              (error) => done({ err: error instanceof Error ? "Error: " + error.message : error }));`,
          args: [command, args ?? {}],
        }),
      url: () => call("GET", "/url"),
      title: () => call("GET", "/title"),
      navigate: (url, ms = timeoutMs) => call("POST", "/url", { url }, ms),
      waitFor: async (body, { timeoutMs: wait = 30000, intervalMs = 100 } = {}) => {
        const until = Date.now() + wait;
        for (;;) {
          const value = await app.execute(body);
          if (value) return value;
          if (Date.now() > until) throw new Error(`timed out waiting for ${String(body).slice(0, 120)}`);
          await sleep(intervalMs);
        }
      },
      screenshot: async (file) => {
        // The view draws without accelerated compositing, and WebKit's snapshot then waits for the view's next frame,
        // which an idle page never draws: until the snapshot is taken, the page draws (an invisible pixel added and
        // removed).
        await call("POST", "/execute/sync", { script: `return (${redraw.toString()})();`, args: [] });
        let png;
        try {
          png = Buffer.from(await call("GET", "/screenshot"), "base64");
        } finally {
          await call("POST", "/execute/sync", { script: `return (${stopRedraw.toString()})();`, args: [] }).catch(() => {});
        }
        if (file) writeFileSync(file, png);
        return png;
      },
    };
    // The page must be ours and its bridge present before a test starts.
    await app.waitFor(() => location.href.startsWith("vesk://localhost/") && !!window.vesk && document.readyState === "complete");
    const result = await fn(app);
    if (process.env.VESK_E2E_SHOTS) {
      mkdirSync(process.env.VESK_E2E_SHOTS, { recursive: true });
      await app.screenshot(path.join(process.env.VESK_E2E_SHOTS, `${path.basename(root)}.png`)).catch(() => {});
    }
    return result;
  } catch (error) {
    if (!driverLog) throw error;
    const output = `\n--- WebKitWebDriver and app output ---\n${driverLog.slice(-4000)}`;
    // Some errors (a DOMException, a frozen object) keep their message read-only: wrap those instead.
    if (error instanceof Error && Object.getOwnPropertyDescriptor(error, "message")?.writable) {
      error.message += output;
      throw error;
    }
    throw new Error(`${error?.message ?? String(error)}${output}`, { cause: error });
  } finally {
    // Ending the session closes the view, which ends the app; whatever is left after 5 s is killed, so the
    // temporary folders are not removed under a running app.
    const apps = descendants(driver.pid);
    const app = appPid(driver.pid);
    if (sessionId) await request(base, "DELETE", `/session/${sessionId}`, undefined, 10000).catch(() => {});
    if (app !== undefined) {
      // With a tray icon the app outlives its window: end it by its process id. Without one, closing the window
      // ends it: it is given the time to end so (bounded) before it is ended the same way.
      if (!watcher) {
        const until = Date.now() + 10000;
        while (running(app) && Date.now() < until) await sleep(50);
      }
      try {
        process.kill(app, "SIGTERM");
      } catch {
        // already gone
      }
    }
    await waitForExit(apps, 5000);
    driver.kill("SIGTERM");
    await Promise.race([new Promise((resolve) => driver.once("exit", resolve)), sleep(5000)]);
    if (driver.exitCode === null && driver.signalCode === null) driver.kill("SIGKILL");
  }
}

// Runs a long command the way the page does, with a progress channel, and fails on a rejection.
export async function runWithProgress(app, command) {
  const result = await app.executeAsync((name, done) => {
    window.vesk.invoke(name, { onEvent: window.vesk.channel(() => {}) }).then(done, (e) => done({ e }));
  }, command);
  assert.equal(result?.e, undefined, `${command}: ${JSON.stringify(result?.e)}`);
  return result;
}

// A real pointer click through WebDriver (Radix controls act on pointer down, not on a script's click()).
export async function click(app, css) {
  const element = await app.webdriver("POST", "/element", { using: "css selector", value: css });
  await app.webdriver("POST", `/element/${Object.values(element)[0]}/click`, {});
}

// Selects a tab of a tab list by its label with a real click, tried up to three times (a click can land while the
// page is still busy with the previous one; each try waits generously for the page to show the tab selected).
export async function openTab(app, label) {
  for (let attempt = 1; ; attempt += 1) {
    await app.execute((text) => {
      for (const t of document.querySelectorAll("[role='tab']")) t.toggleAttribute("data-e2e-tab", t.textContent === text);
    }, label);
    await click(app, "[data-e2e-tab]");
    try {
      await app.waitFor(`return document.querySelector("[role='tab'][aria-selected='true']")?.textContent === ${JSON.stringify(label)};`,
        { timeoutMs: 10000 });
      return;
    } catch (error) {
      if (attempt >= 3) throw error;
    }
  }
}

// Clicks "Copy next command" on the portfolio card of the project named `name` and waits until the button has read
// "Copied", which it does for 1.6 s only: the page notes the change as it happens, so a slow poll cannot miss it.
export async function copyFromCard(app, name) {
  await app.execute((project) => {
    const card = Array.from(document.querySelectorAll("article.project-card")).find(
      (c) => c.querySelector("h2")?.textContent === project,
    );
    const button = card.querySelector(".project-card-copy");
    window.__veskCopied = false;
    new MutationObserver((_, observer) => {
      if (button.textContent !== "Copied") return;
      window.__veskCopied = true;
      observer.disconnect();
    }).observe(button, { subtree: true, childList: true, characterData: true });
    button.click();
  }, name);
  await app.waitFor(() => window.__veskCopied === true);
}

// Runs in the page: true when no finite animation or transition is running (a theme switch fades colours, a focused
// button its ring).
export const stillness = () =>
  document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity || a.playState !== "running");

// Gives the window a new size and waits until the page has taken it and holds still: its viewport that wide and
// nothing moving. (Charts redraw at their new width a moment later; chartLabelProblems waits for that itself.)
export async function resizeWindow(app, width, height) {
  await app.webdriver("POST", "/window/rect", { width, height });
  await app.waitFor(`return window.innerWidth === ${width} && window.innerHeight === ${height} && (${stillness.toString()})();`);
}

/** The pixels of a PNG (8-bit RGB or RGBA, not interlaced): its size and pixel(x, y) → [r, g, b]. */
export function decodePng(png) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let colourType = 0;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("ascii", offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8-bit PNG");
      colourType = body[9];
    } else if (type === "IDAT") data.push(body);
    offset += 12 + length;
  }
  const bpp = colourType === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * bpp;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const a = x >= bpp ? pixels[y * stride + x - bpp] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? pixels[(y - 1) * stride + x - bpp] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  const pixel = (x, y) => {
    const i = y * stride + x * bpp;
    return [pixels[i], pixels[i + 1], pixels[i + 2]];
  };
  return { width, height, bpp, pixels, pixel };
}

/** The size and distinct colours of a PNG (8-bit RGB or RGBA, not interlaced), counted on every pixel. */
export function pngColours(png) {
  const { width, height, bpp, pixels } = decodePng(png);
  const colours = new Set();
  for (let i = 0; i < pixels.length; i += bpp) colours.add(pixels.readUIntBE(i, 3));
  return { width, height, colours: colours.size };
}

// A screenshot with something drawn on it: a PNG with a size and more than a handful of colours.
export function assertNotBlank(png, name) {
  assert.equal(png.subarray(1, 4).toString(), "PNG", name);
  const shot = pngColours(png);
  assert.ok(shot.width > 0 && shot.height > 0, `${name}: empty picture`);
  assert.ok(shot.colours > 16, `${name} looks blank: ${shot.colours} colours`);
}
