// The tray icon on a private session bus with our fake status notifier watcher: the item's registration, its
// picture, tooltip and menu as a host reads them, menu events and the left click in the real window, a watcher
// that goes and comes back, the start-up decisions without a watcher or a bus, and a later start on the same data
// handing over to the running program.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { launchApp, needsRealdata, parseGVariant, privateBus, REALDATA, withApp } from "./harness.mjs";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const PLANNING = path.join(REALDATA, "planning");
const ITEM = "org.kde.StatusNotifierItem";
const CLOSE_WINDOW = process.env.VESK_CLOSE_WINDOW || path.join(repoRoot, "build", "vesk-close-window");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const itemName = (pid) => `${ITEM}-${pid}-1`;
const property = (bus, pid, name) => bus.property(itemName(pid), "/StatusNotifierItem", ITEM, name);
const activate = (bus, pid) => bus.call(itemName(pid), "/StatusNotifierItem", `${ITEM}.Activate`, "0", "0");
const click = (bus, pid, id) =>
  bus.call(itemName(pid), "/MenuBar", "com.canonical.dbusmenu.Event", String(id), "'clicked'", "<''>", "uint32 0");

// The menu as a host reads it: [{id, label, enabled, type, children}].
async function menu(bus, pid) {
  const [, layout] = await bus.call(itemName(pid), "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []");
  const node = ([id, props, children]) => ({
    id,
    label: props.label?.data,
    enabled: props.enabled?.data ?? true,
    type: props.type?.data ?? "standard",
    children: children.map((child) => node(child.data)),
  });
  return node(layout).children;
}

async function until(what, check, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Settles on the item's answers: two calls to it, each answered on the app's main loop, the second in a later turn of
// that loop than anything the app did before it answered the first (its start-up decision once it was registered, a
// Show a later start asked of it). A window it showed by then has reached the X server: the loop flushes its
// requests to the display at the start of every turn.
async function settled(bus, pid) {
  for (let i = 0; i < 2; i += 1) assert.equal(await property(bus, pid, "Status"), "Active");
}

// Visible top-level windows of the process, with their sizes.
function visibleWindows(pid) {
  let ids = [];
  try {
    ids = execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(pid), "--name", "^Vesk Dashboard$"], {
      encoding: "utf8",
    })
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool exits with 1 when nothing matches
  }
  return ids.map((id) => {
    const shell = execFileSync("xdotool", ["getwindowgeometry", "--shell", id], { encoding: "utf8" });
    return { width: Number(/WIDTH=(\d+)/.exec(shell)[1]), height: Number(/HEIGHT=(\d+)/.exec(shell)[1]) };
  });
}

function copyPlanning(home) {
  const documents = path.join(home, "Documents");
  mkdirSync(documents, { recursive: true });
  cpSync(PLANNING, documents, { recursive: true });
}

// Projects as the portfolio reports them (every object with an id, a name and a progress).
function projectsIn(value, found = new Map()) {
  if (Array.isArray(value)) value.forEach((v) => projectsIn(v, found));
  else if (value && typeof value === "object") {
    if (typeof value.id === "string" && "milestoneProgressPct" in value) found.set(value.id, value);
    Object.values(value).forEach((v) => projectsIn(v, found));
  }
  return found;
}

// The picture the tray must show for these progress values: black bars, 4 px apart, on a transparent canvas.
function expectedPixmap(progress) {
  const width = Math.min(Math.max(8 * progress.length, 20), 84) + 12;
  const height = 44;
  const bar = Math.floor((width - 4 * (progress.length - 1)) / progress.length);
  const bytes = new Array(width * height * 4).fill(0);
  progress.forEach((p, i) => {
    const h = p > 0 ? Math.min(Math.max(Math.round((Math.min(p, 100) / 100) * 36), 2), 36) : 1;
    for (let y = height - 4 - h; y < height - 4; y++) {
      for (let x = i * (bar + 4); x < i * (bar + 4) + bar; x++) bytes[(y * width + x) * 4] = 255; // alpha; RGB stay 0
    }
  });
  return [[width, height, bytes]];
}

// What a host reads goes through parseGVariant: the forms gdbus prints for the item's values.
test("the bus helper reads gdbus's GVariant text", () => {
  const cases = [
    ["(<'main-tray'>,)", [{ data: "main-tray" }]],
    ["(<objectpath '/MenuBar'>,)", [{ data: "/MenuBar" }]],
    ["(<false>, <true>)", [{ data: false }, { data: true }]],
    [`("it's", 'a \\'b\\' \\\\ \\u00e9 · ✓')`, ["it's", "a 'b' \\ é · ✓"]],
    ["(<[(2, 1, [byte 0x00, 0xff])]>,)", [{ data: [[2, 1, [0, 255]]] }]],
    ["(uint32 7, (0, {'children-display': <'submenu'>}, [<(1, @a{sv} {}, @av [])>]))",
      [7, [0, { "children-display": { data: "submenu" } }, [{ data: [1, {}, []] }]]]],
    ["(int64 -5, 2.5, b'ab', nothing)", [-5, 2.5, [97, 98, 0], null]],
    // What gdbus prints in any locale for controls and unprintable characters of a string, and beside them text it
    // prints as it is in a UTF-8 locale.
    [String.raw`('ctl\u0001|\t|\n|\u007f|\u001b|', '\u200b|\u0085|\uffff', '\U000e0001', 'a·b é ✓ 😀')`,
      ["ctl\x01|\t|\n|\x7f|\x1b|", "\u200b|\x85|\uffff", "\u{e0001}", "a·b é ✓ 😀"]],
    // Byte strings: every byte outside printable ASCII in octal (one to three digits), a few as letters; with a zero
    // inside, an array of bytes.
    [String.raw`(b"\302\267\001\007\b\t\n\v\f\r'\\\"\177\20081", [byte 0xc2, 0xb7, 0x00, 0x31, 0x00])`,
      [[0xc2, 0xb7, 1, 7, 8, 9, 10, 11, 12, 13, 0x27, 0x5c, 0x22, 0x7f, 0x80, 0x38, 0x31, 0],
        [0xc2, 0xb7, 0, 0x31, 0]]],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseGVariant(text), expected, text);
  assert.throws(() => parseGVariant("('open"), /unterminated string/);
  assert.throws(() => parseGVariant("('ends in \\"), /unterminated string/);
  for (const text of [String.raw`'\u00b'`, String.raw`'\U00110000'`, String.raw`'\uzzzz'`]) {
    assert.throws(() => parseGVariant(text), /bad escape/, text);
  }
});

test("the tray icon publishes picture, tooltip and menu, and its menu and click drive the real window", needsRealdata(), async () => {
  await withApp(
    async (app) => {
      const { bus, pid } = app;
      await until("the registration", async () => app.watcher.registrations().some((line) => line.endsWith(itemName(pid))));
      assert.equal(await property(bus, pid, "Id"), "main-tray");
      assert.equal(await property(bus, pid, "Category"), "ApplicationStatus");
      assert.equal(await property(bus, pid, "Status"), "Active");
      assert.equal(await property(bus, pid, "Title"), "Vesk Dashboard");
      assert.equal(await property(bus, pid, "ItemIsMenu"), false);
      assert.equal(await property(bus, pid, "Menu"), "/MenuBar");

      // A scan asks for a refresh, which shows the four real projects.
      const scanned = await app.executeAsync((done) => {
        window.vesk.invoke("scan_projects", { onEvent: window.vesk.channel(() => {}) }).then(done, (e) => done({ e }));
      });
      assert.equal(scanned.discoveredCount, 4, JSON.stringify(scanned));
      const tooltip = await until("four projects in the tooltip", async () => {
        const [, , title] = await property(bus, pid, "ToolTip");
        return title.startsWith("4 active projects · ") && title;
      });
      const portfolio = await app.invoke("get_portfolio");
      const projects = [...projectsIn(portfolio.ok).values()].sort((a, b) =>
        a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1,
      );
      assert.equal(projects.length, 4);
      const pct = (p) => Math.round(Math.min(Math.max(p, 0), 100));
      assert.equal(
        tooltip,
        ["4 active projects", ...projects.slice(0, 3).map((p) => `${p.name} ${pct(p.milestoneProgressPct)}%`)].join(" · "),
      );
      assert.deepEqual(await property(bus, pid, "IconPixmap"), expectedPixmap(projects.map((p) => p.milestoneProgressPct)));

      const entries = await menu(bus, pid);
      assert.deepEqual(
        entries.map((e) => [e.type, e.label, e.enabled]),
        [
          ["standard", "Show Dashboard", true],
          ["standard", "Preferences", true],
          ["standard", entries[2].label, false],
          ["separator", undefined, true],
          ...projects.map((p) => ["standard", `${p.name} · ${pct(p.milestoneProgressPct)}%`, true]),
          ["separator", undefined, true],
          ["standard", "Quit", true],
        ],
      );
      assert.match(entries[2].label, /^4 active projects · avg \d+%$/);
      for (const [i, p] of projects.entries()) {
        const sub = entries[4 + i];
        assert.deepEqual(sub.children.map((c) => [c.label.endsWith("activity"), c.enabled]), [[true, false], [false, true]]);
        assert.equal(sub.children[1].label, "Copy Next Command");
      }

      // Copy Next Command puts exactly the project's next command on the clipboard.
      const first = projects[0];
      await click(bus, pid, entries[4].children[1].id);
      await until("the clipboard", async () => {
        const text = execFileSync("xclip", ["-selection", "clipboard", "-o"], { encoding: "utf8", timeout: 3000 });
        return text === first.nextCommand;
      });

      // Preferences and a project entry move the page.
      await click(bus, pid, entries[1].id);
      await app.waitFor(() => location.pathname === "/settings");
      await click(bus, pid, entries[4].id);
      await app.waitFor(`return location.pathname === ${JSON.stringify(`/project/${first.id}`)}`);

      // A watcher that goes away and comes back gets the item registered again.
      await app.watcher.stop();
      const again = await bus.startWatcher();
      await until("the second registration", async () => again.registrations().some((line) => line.endsWith(itemName(pid))));

    },
    { bus: {}, setup: copyPlanning },
  );
});

// How long a start at login waits for a watcher in the tests where one runs: the registration decides as soon as it
// is done, and the wait only bounds a start on a busy machine that has not got that far (it would give up the tray).
const WATCHER_WAIT = "--tray-wait-ms=60000";

// Runs fn(app, bus, watcher) with the app started at login (--autostart) on a private bus with our watcher, once
// its tray icon is registered.
async function atLoginWithTray(fn) {
  const bus = await privateBus();
  try {
    const watcher = await bus.startWatcher();
    await launchApp(
      async (app) => {
        await until("the registration", async () => watcher.registrations().some((line) => line.endsWith(itemName(app.pid))));
        await fn(app, bus, watcher);
      },
      { bus, args: ["--autostart", WATCHER_WAIT] },
    );
  } finally {
    await bus.stop();
  }
}

test("with --autostart and a tray the window stays hidden until the left click, comes back after a close, and Quit ends the program", async () => {
  await atLoginWithTray(async (app, bus) => {
    await settled(bus, app.pid);
    assert.deepEqual(visibleWindows(app.pid), []);
    await activate(bus, app.pid);
    await until("the shown window", async () => visibleWindows(app.pid).length === 1);

    // Closing the window leaves the program running; the left click creates the window again, 1100 × 760.
    const shown = execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(app.pid), "--name", "^Vesk Dashboard$"], {
      encoding: "utf8",
    }).trim();
    execFileSync(CLOSE_WINDOW, [shown]);
    await until("the window to close", async () => visibleWindows(app.pid).length === 0);
    // The window went in the turn of the loop that would have ended the program: its loop still answers.
    await settled(bus, app.pid);
    assert.equal(app.exited(), false);
    await activate(bus, app.pid);
    const windows = await until("the new window", async () => {
      const found = visibleWindows(app.pid);
      return found.length === 1 && found;
    });
    assert.deepEqual(windows, [{ width: 1100, height: 760 }]);
    const quit = (await menu(bus, app.pid)).find((e) => e.label === "Quit");
    await click(bus, app.pid, quit.id);
    await until("the exit", async () => app.exited());
    assert.equal(app.exitCode(), 0);
  });
});

// gdbus prints in the charset of the locale it runs in ("?" for every character beyond ASCII in the C locale); the
// helper runs it in a UTF-8 one, so what a host reads does not depend on the locale the tests run in.
test("the bus helper reads the item's texts the same whatever locale the tests run in", async () => {
  await atLoginWithTray(async (app, bus) => {
    const saved = Object.fromEntries(["LANG", "LC_ALL", "LC_CTYPE"].map((name) => [name, process.env[name]]));
    try {
      for (const locale of [{ LC_ALL: "C" }, {}, { LANG: "C.UTF-8" }]) {
        for (const name of Object.keys(saved)) delete process.env[name];
        Object.assign(process.env, locale);
        const overview = (await menu(bus, app.pid)).find((entry) => entry.type === "standard" && !entry.enabled);
        assert.equal(overview?.label, "0 active projects · avg 0%", JSON.stringify(locale));
      }
    } finally {
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    }
  });
});

test("a later start on the same data shows the running window and ends; one at login ends without showing it", async () => {
  await atLoginWithTray(async (app, bus, watcher) => {
    await settled(bus, app.pid);
    assert.deepEqual(visibleWindows(app.pid), []);

    // Launch at login while the program runs: nothing to do (a Show it had asked for was answered before it ended).
    const atLogin = await app.startAnother(["--autostart"]);
    assert.deepEqual(atLogin, { code: 0, output: "" });
    await settled(bus, app.pid);
    assert.deepEqual(visibleWindows(app.pid), []);

    // A click on the launcher: the running program shows its window, and this start ends.
    const clicked = await app.startAnother([]);
    assert.deepEqual(clicked, { code: 0, output: "" });
    await until("the shown window", async () => visibleWindows(app.pid).length === 1);
    assert.equal(app.exited(), false);
    assert.equal(watcher.registrations().length, 1, "one tray icon");

    // A program on other data folders on the same bus is another program: it starts and gets its own icon.
    await launchApp(
      async (other) => {
        await until("the other registration", async () =>
          watcher.registrations().some((line) => line.endsWith(itemName(other.pid))),
        );
        assert.equal(other.exited(), false);
      },
      { bus, args: ["--autostart", WATCHER_WAIT] },
    );
  });

  // Without a session bus the running window cannot be asked for: a later start says so and ends with 1, and one
  // at login still ends quietly.
  await launchApp(async (app) => {
    await until("the window", async () => visibleWindows(app.pid).length === 1);
    assert.deepEqual(await app.startAnother(["--autostart"]), { code: 0, output: "" });
    const clicked = await app.startAnother([]);
    assert.equal(clicked.code, 1);
    assert.match(clicked.output, /^Vesk Dashboard is already running; its window could not be shown: no session bus: /);
    assert.equal(app.exited(), false);
  });
});

// True once the app's process holds the flock of the data folder's instance lock (as /proc/locks lists it).
function holdsInstanceLock(app) {
  let inode;
  try {
    inode = statSync(path.join(app.dataHome, "com.tolvane.vesk-dashboard", "instance.lock")).ino;
  } catch {
    return false;
  }
  return readFileSync("/proc/locks", "utf8")
    .split("\n")
    .some((line) => {
      const f = line.trim().split(/\s+/);
      return f[1] === "FLOCK" && f[4] === String(app.pid) && f[5]?.split(":")[2] === String(inode);
    });
}

test("a later start while the first is still starting shows its window once it is up; one while it quits starts in its place", async () => {
  const bus = await privateBus();
  try {
    const watcher = await bus.startWatcher();
    // Held in its start for longer than one Show call may take: the later start must keep asking.
    await launchApp(
      async (app) => {
        await until("the lock", async () => holdsInstanceLock(app));
        const later = await app.startAnother([], { timeoutMs: 60000 });
        assert.deepEqual(later, { code: 0, output: "" });
        await until("the window the later start asked for", async () => visibleWindows(app.pid).length === 1);
        assert.equal(app.exited(), false);
        assert.equal(watcher.registrations().filter((line) => line.endsWith(itemName(app.pid))).length, 1);
      },
      { bus, args: ["--autostart", WATCHER_WAIT, "--start-delay-ms=12000"] },
    );

    // Quit while work still runs keeps the lock for a while after the name has gone: the later start waits for
    // the lock and then runs as the program of the data folder, its window shown. It starts once the name has gone,
    // so that it meets the program quitting, not one that has not yet taken the Quit in.
    const dataNames = async () =>
      (await bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"))[0]
        .filter((name) => name.startsWith("com.tolvane.VeskDashboard.Data_"));
    await launchApp(
      async (app) => {
        await until("the registration", async () => watcher.registrations().some((line) => line.endsWith(itemName(app.pid))));
        await until("the data folder's name", async () => (await dataNames()).length === 1);
        const quit = (await menu(bus, app.pid)).find((e) => e.label === "Quit");
        await click(bus, app.pid, quit.id);
        await until("the data folder's name to go", async () => (await dataNames()).length === 0);
        const later = app.spawnAnother([], { timeoutMs: 120000 });
        await until("the first to end", async () => app.exited(), 30000);
        assert.equal(app.exitCode(), 0);
        await until("the later start's window", async () => visibleWindows(later.pid).length === 1, 30000);
        assert.equal(later.output(), "");
        await until("the later start's tray icon", async () =>
          watcher.registrations().some((line) => line.endsWith(itemName(later.pid))),
        );
      },
      { bus, args: ["--autostart", WATCHER_WAIT, "--quit-delay-ms=3000"] },
    );
  } finally {
    await bus.stop();
  }
});

test("without a watcher, a host or a bus the set-up fails with one line and the window is shown", async () => {
  const bus = await privateBus();
  try {
    const noHost = await privateBus();
    try {
      await noHost.startWatcher({ host: false });
      // Without a watcher the wait decides, whatever its length; with one and no host the watcher's answer does, and
      // the wait only bounds.
      const cases = [
        { bus, args: ["--autostart", "--tray-wait-ms=300"], line: "tray setup failed: no status notifier watcher on the session bus" },
        { bus: noHost, args: ["--autostart", WATCHER_WAIT], line: "tray setup failed: no status notifier host on the session bus" },
        { bus: undefined, args: [], line: "tray setup failed: no session bus: " },
      ];
      for (const c of cases) {
        await launchApp(
          async (app) => {
            await until(`the window (${c.line})`, async () => visibleWindows(app.pid).length === 1);
            await until(`the line ${c.line}`, async () => app.output().includes("tray setup failed: "));
            const lines = app.output().split("\n").filter((l) => l.startsWith("tray setup failed: "));
            assert.equal(lines.length, 1, app.output());
            assert.ok(lines[0].startsWith(c.line), lines[0]);
          },
          { bus: c.bus, args: c.args },
        );
      }
    } finally {
      await noHost.stop();
    }
  } finally {
    await bus.stop();
  }
});
