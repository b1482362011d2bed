// The settings view and the signed updater in the real window: the form on real planning folders, saves and
// their errors, launch at login, a deleted planning folder in the watcher panel, a stored root under another home,
// maintenance, update checks against a loopback HTTPS server with a throwaway CA and key, an install that replaces
// a copy of the app and restarts it, and screenshots.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { APP, assertNotBlank, needsRealdata, ORIGIN, REALDATA as REAL_ROOT, resizeWindow, withApp } from "./harness.mjs";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const REALDATA = path.join(REAL_ROOT, "planning");
const UPDATER_TESTS = path.join(repoRoot, "tests/updater");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForHeading(app, text) {
  await app.waitFor(`return Array.from(document.querySelectorAll("h1, h2")).some((h) => h.textContent === ${JSON.stringify(text)});`);
}

const hasText = (text) => `return document.body.innerText.includes(${JSON.stringify(text)});`;

// Sets a React-controlled field the way typing does.
function setField(app, selector, value) {
  return app.execute((sel, v) => {
    const input = document.querySelector(sel);
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(input, v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, selector, value);
}

function clickButton(app, name) {
  return app.execute((n) => {
    const button = Array.from(document.querySelectorAll("button")).find((b) => b.textContent.trim() === n);
    if (!button) return false;
    button.click();
    return true;
  }, name);
}

function clickCheckbox(app, label) {
  return app.execute((l) => {
    const row = Array.from(document.querySelectorAll("label")).find((x) => x.textContent.trim() === l);
    row.querySelector("button[role='checkbox']").click();
  }, label);
}

async function scan(app) {
  const result = await app.executeAsync((done) => {
    window.vesk.invoke("scan_projects", { onEvent: window.vesk.channel(() => {}) }).then(done, (e) => done({ e }));
  });
  assert.equal(result.e, undefined, JSON.stringify(result.e));
}

const copyPlanning = (home) => {
  for (const name of readdirSync(REALDATA)) {
    cpSync(path.join(REALDATA, name), path.join(home, "Documents", name), { recursive: true });
  }
};

test("the settings form lists the scanned projects, saves, refuses a root outside home and sets launch at login", needsRealdata(), async () => {
  await withApp(
    async (app) => {
      await scan(app);
      await app.navigate(`${ORIGIN}/settings`);
      await waitForHeading(app, "Tray Display");
      await app.waitFor(() => document.querySelectorAll(".settings-tray .settings-options button[role='checkbox']").length === 4);
      const names = await app.execute(() =>
        Array.from(document.querySelectorAll(".settings-tray .settings-options label"))
          .filter((l) => l.querySelector("button[role='checkbox']"))
          .map((l) => l.textContent.trim())
          .sort(),
      );
      assert.equal(names.length, 4);
      for (const name of names) assert.ok(name.length > 0);

      await app.waitFor(() => !document.querySelector("button[type='submit']").disabled);
      await setField(app, "#scan-root-0", "  ~/Documents  ");
      await clickButton(app, "Add Root");
      await clickButton(app, "Save Settings");
      await app.waitFor(hasText("Settings saved"));
      const stored = await app.invoke("get_settings");
      assert.deepEqual(stored.ok.scanRoots, ["~/Documents"]);

      await setField(app, "#scan-root-0", "/etc");
      await clickButton(app, "Save Settings");
      await app.waitFor(hasText("Rejected path: "));
      assert.ok(await app.execute(hasText("/etc")));

      await setField(app, "#scan-root-0", "~/Documents");
      await clickCheckbox(app, "Launch on login");
      await clickButton(app, "Save Settings");
      await app.waitFor(hasText("Settings saved"));
      const entries = readdirSync(path.join(app.configHome, "autostart"));
      assert.equal(entries.length, 1);
      assert.match(readFileSync(path.join(app.configHome, "autostart", entries[0]), "utf8"), /--autostart/);

      // Maintenance: a rebuild with its tick ends "Scan complete" (or with parse errors); a clear unticks.
      await clickCheckbox(app, "Confirm rebuild cache");
      await clickButton(app, "Rebuild Cache");
      await app.waitFor(
        () => /Scan complete|Scan completed with parse errors/.test(document.querySelector(".settings-maintenance-grid").innerText),
        { timeoutMs: 30000 },
      );
      await clickCheckbox(app, "Confirm clear session index");
      await clickButton(app, "Clear Session Index");
      await app.waitFor(() =>
        Array.from(document.querySelectorAll("label"))
          .find((l) => l.textContent.trim() === "Confirm clear session index")
          .querySelector("button[role='checkbox']")
          .getAttribute("aria-checked") === "false",
      );
    },
    { setup: copyPlanning, timeoutMs: 60000 },
  );
});

test("a deleted .planning folder shows up as polling in the watcher panel without a reload", needsRealdata(), async () => {
  await withApp(
    async (app) => {
      await scan(app);
      const projects = (await app.invoke("get_portfolio")).ok.projects;
      assert.equal(projects.length, 4);
      const gone = projects.find((p) => p.planningPath.endsWith(`${path.sep}wp-sudo${path.sep}.planning`));
      assert.ok(gone, JSON.stringify(projects.map((p) => p.planningPath)));
      await app.navigate(`${ORIGIN}/settings`);
      await waitForHeading(app, "Watcher Status");
      // The scan put every project under a native watch.
      await app.waitFor(hasText("All watched roots are using native file updates."));
      const status = (await app.invoke("get_watcher_status")).ok;
      for (const project of projects) {
        assert.deepEqual(status.roots.find((r) => r.root === project.planningPath)?.mode, "native", project.planningPath);
      }
      // A reload would drop this flag.
      await app.execute(() => {
        window.__sameDocument = true;
      });

      rmSync(gone.planningPath, { recursive: true, force: true });
      const row = await app.waitFor(
        `const rows = Array.from(document.querySelectorAll(".watcher-root"));
        const found = rows.find((r) => r.querySelector(".watcher-path")?.textContent === ${JSON.stringify(gone.planningPath)});
        return found ? {
          rows: rows.length,
          pill: found.querySelector(".pill")?.textContent,
          meta: found.querySelector(".watcher-meta")?.innerText,
          hint: found.querySelector(".watcher-hint")?.textContent,
          banner: document.querySelector(".watcher-banner")?.innerText,
        } : null;`,
        { timeoutMs: 60000 },
      );
      assert.equal(row.rows, 1, "only the deleted project polls");
      assert.equal(row.pill, "Polling");
      assert.match(row.meta, /Native watcher unavailable/);
      assert.match(row.meta, /Polling every 60s/);
      assert.equal(row.hint, "No action needed unless updates feel stale.");
      assert.match(row.banner, /Live updates are using polling/);
      assert.match(row.banner, /Data is delayed, not stopped\./);
      assert.equal(await app.execute(() => window.__sameDocument === true), true, "the page was reloaded");
    },
    { setup: copyPlanning, timeoutMs: 60000 },
  );
});

test("a stored root under another home loads into the form and its replacement saves", async () => {
  const other = "/home/someoneelse/Documents";
  // One data folder for two starts: the first creates the cache, the row is then changed with the app stopped,
  // and the second start reads it.
  const data = mkdtempSync(path.join(os.tmpdir(), "vesk-e2e-data-"));
  const env = { XDG_DATA_HOME: data };
  try {
    let cachePath;
    await withApp(
      async (app) => {
        cachePath = (await app.invoke("get_boot_status")).ok.cachePath;
        assert.ok((await app.invoke("get_settings")).ok);
      },
      { env },
    );
    assert.ok(cachePath.startsWith(data), cachePath);
    execFileSync("sqlite3", [
      "-cmd",
      ".timeout 5000",
      cachePath,
      `UPDATE settings SET scan_roots_json = '${JSON.stringify([other])}' WHERE id = 1;`,
    ]);

    await withApp(
      async (app) => {
        const loaded = await app.invoke("get_settings");
        assert.deepEqual(loaded.ok?.scanRoots, [other], JSON.stringify(loaded));
        await app.navigate(`${ORIGIN}/settings`);
        await waitForHeading(app, "Tray Display");
        await app.waitFor(`return document.querySelector("#scan-root-0")?.value === ${JSON.stringify(other)};`);
        await app.waitFor(() => !document.querySelector("button[type='submit']").disabled);
        assert.equal(await app.execute(hasText("Settings could not be loaded")), false);

        // Kept as it is, the root is refused as a scan root; replaced by one inside this home, it saves.
        await clickButton(app, "Save Settings");
        await app.waitFor(hasText(`Rejected path: ${other}`));
        await setField(app, "#scan-root-0", "~/Documents");
        await clickButton(app, "Save Settings");
        await app.waitFor(hasText("Settings saved"));
        assert.deepEqual((await app.invoke("get_settings")).ok.scanRoots, ["~/Documents"]);
        const stored = execFileSync("sqlite3", ["-cmd", ".timeout 5000", cachePath, "SELECT scan_roots_json FROM settings;"], {
          encoding: "utf8",
        });
        assert.deepEqual(JSON.parse(stored), ["~/Documents"]);
      },
      { env },
    );
  } finally {
    rmSync(data, { recursive: true, force: true });
  }
});

// The loopback update server and a throwaway key, for the update tests.
async function updateServer() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "vesk-e2e-update-"));
  const www = path.join(dir, "www");
  const certs = path.join(dir, "certs");
  mkdirSync(www);
  mkdirSync(certs);
  execFileSync("sh", [path.join(UPDATER_TESTS, "make_certs.sh"), certs]);
  execFileSync("minisign", ["-G", "-W", "-p", path.join(dir, "key.pub"), "-s", path.join(dir, "key.sec")], { stdio: "ignore" });
  const other = path.join(dir, "other");
  mkdirSync(other);
  execFileSync("minisign", ["-G", "-W", "-p", path.join(other, "key.pub"), "-s", path.join(other, "key.sec")], { stdio: "ignore" });
  const server = spawn("python3", [path.join(UPDATER_TESTS, "https_server.py"), www, certs], { stdio: ["ignore", "pipe", "inherit"] });
  const stop = () => {
    server.kill("SIGTERM");
    rmSync(dir, { recursive: true, force: true });
  };
  // A server that does not start is stopped here: the test's own cleanup never sees it.
  const ports = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("update server did not start")), 60000);
    const fail = (error) => {
      clearTimeout(timer);
      reject(error);
    };
    server.on("error", (error) => fail(new Error(`update server: ${error.message}`)));
    server.on("exit", (code) => fail(new Error(`update server ended (${code}): ${out}`)));
    server.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /ports (\d+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
  }).catch((error) => {
    stop();
    throw error;
  });
  const url = (p) => `https://127.0.0.1:${ports}${p}`;
  const platform = os.arch() === "arm64" ? "linux-aarch64" : "linux-x86_64";
  // The trusted comment names the offered version and the platform, as scripts/release signs a release.
  const sign = (file, keyDir = dir) => {
    execFileSync(
      "minisign",
      ["-S", "-s", path.join(keyDir, "key.sec"), "-m", file, "-x", `${file}.minisig`, "-t", `vesk-dashboard 0.2.0 ${platform}`],
      { stdio: "ignore" },
    );
    return readFileSync(`${file}.minisig`).toString("base64");
  };
  const publish = (name, file, signature) =>
    writeFileSync(
      path.join(www, name),
      JSON.stringify({ version: "0.2.0", notes: "e2e", pub_date: "2026-12-01T00:00:00Z", platforms: { [platform]: { url: url(`/${path.basename(file)}`), signature } } }),
    );
  return {
    www,
    url,
    sign,
    otherKey: other,
    publish,
    args: (manifest) => [
      `--test-update-endpoint=${url(`/${manifest}`)}`,
      `--test-update-ca=${path.join(certs, "test-ca.crt")}`,
      `--test-update-public-key=${readFileSync(path.join(dir, "key.pub")).toString("base64")}`,
      // Loopback answers at once; the bound only ends a transfer that stopped, so it is generous.
      "--test-update-stall-seconds=60",
    ],
    stop,
  };
}

test("updates: an offer, 'Later', and a release signed by another key", async () => {
  const server = await updateServer();
  try {
    const release = path.join(server.www, "app");
    writeFileSync(release, "#!/bin/sh\nexit 0\n");
    server.publish("latest.json", release, server.sign(release));
    server.publish("tampered.json", release, server.sign(release, server.otherKey));
    for (const [manifest, expected] of [
      ["latest.json", "Update available"],
      ["tampered.json", "Update verification failed"],
    ]) {
      await withApp(
        async (app) => {
          await app.navigate(`${ORIGIN}/settings`);
          await waitForHeading(app, "Vesk Dashboard is up to date");
          await app.waitFor(hasText("Current version: 0.1.8"));
          await clickButton(app, "Check for Updates");
          await waitForHeading(app, expected);
          if (expected === "Update available") {
            assert.ok(await app.execute(hasText("Version 0.1.8 -> 0.2.0 is ready. Install it now or keep using this version.")));
            await clickButton(app, "Later");
            await waitForHeading(app, "Vesk Dashboard is up to date");
          } else {
            assert.ok(await app.execute(hasText("Update could not be verified. The dashboard will stay on the current version.")));
          }
        },
        { args: server.args(manifest) },
      );
    }
  } finally {
    server.stop();
  }
});

test("install and restart: the copy's file is replaced and started again without --autostart", async () => {
  const server = await updateServer();
  const folder = mkdtempSync(path.join(os.tmpdir(), "vesk-e2e-install-"));
  try {
    const copy = path.join(folder, "vesk-dashboard");
    copyFileSync(APP, copy);
    chmodSync(copy, 0o755);
    const marker = path.join(folder, "restarted-with");
    const release = path.join(server.www, "app");
    // The "release": a small program that writes the arguments it was started with, beside the marker and then
    // renamed to it, so the marker is there only once it is whole.
    writeFileSync(release, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > '${marker}.tmp' && mv '${marker}.tmp' '${marker}'\n`);
    server.publish("latest.json", release, server.sign(release));
    const extra = server.args("latest.json");
    await withApp(
      async (app) => {
        await app.navigate(`${ORIGIN}/settings`);
        await waitForHeading(app, "Vesk Dashboard is up to date");
        await clickButton(app, "Check for Updates");
        await waitForHeading(app, "Update available");
        await clickButton(app, "Install Update");
        const until = Date.now() + 60000;
        while (!existsSync(marker) && Date.now() < until) await sleep(100);
      },
      { binary: copy, args: ["--autostart", ...extra] },
    ).catch((error) => {
      // The session ends with the replaced process; only a missing marker is a failure.
      if (!existsSync(marker)) throw error;
    });
    assert.equal(readFileSync(copy, "utf8"), readFileSync(release, "utf8"));
    const args = readFileSync(marker, "utf8").trim().split("\n");
    assert.ok(!args.includes("--autostart"), args.join(" "));
    assert.ok(args.includes("--automation"), args.join(" "));
    for (const arg of extra) assert.ok(args.includes(arg), arg);
  } finally {
    server.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("screenshots of /settings, light and dark, at two sizes", needsRealdata(), async () => {
  const folder = path.join(repoRoot, "build", "screenshots");
  mkdirSync(folder, { recursive: true });
  await withApp(
    async (app) => {
      await scan(app);
      for (const scheme of ["light", "dark"]) {
        await app.execute((s) => localStorage.setItem("vesk-dashboard-theme", s), scheme);
        await app.navigate(`${ORIGIN}/settings`);
        await waitForHeading(app, "Tray Display");
        for (const [width, height] of [
          [1100, 760],
          [800, 560],
        ]) {
          await resizeWindow(app, width, height);
          const file = path.join(folder, `settings-${scheme}-${width}x${height}.png`);
          const png = await app.screenshot(file);
          assertNotBlank(Buffer.from(png), file);
        }
      }
    },
    { setup: copyPlanning },
  );
});
