// The front end in the real window: it opens on the portfolio inside the app shell, the navigation bar moves
// between the four views (a project route loads straight from the shell too), the chosen colour theme survives a
// restart, and a "trayNavigate" event moves the page.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";

import { ORIGIN, withApp } from "./harness.mjs";

const heading = () => document.querySelector(".app-view h1")?.textContent ?? null;
const activeLinks = () => Array.from(document.querySelectorAll("a.nav-link.active"), (a) => a.textContent);

async function waitForHeading(app, text) {
  await app.waitFor(`return document.querySelector(".app-view h1")?.textContent === ${JSON.stringify(text)};`);
}

async function clickNavLink(app, label) {
  await app.execute((name) => {
    const link = Array.from(document.querySelectorAll("nav[aria-label='Main'] a.nav-link")).find(
      (a) => a.textContent === name,
    );
    link.click();
  }, label);
}

test("the window opens on the portfolio inside the app shell", async () => {
  await withApp(async (app) => {
    await waitForHeading(app, "Portfolio");
    const shell = await app.execute(() => ({
      path: location.pathname,
      shell: !!document.querySelector("main.app-shell nav[aria-label='Main']"),
      links: Array.from(document.querySelectorAll("a.nav-link"), (a) => [a.textContent, a.getAttribute("href")]),
      themeButtons: Array.from(document.querySelectorAll("[aria-label='Theme mode'] button"), (b) => b.textContent),
      stylesheetApplied: getComputedStyle(document.querySelector("main.app-shell")).paddingTop,
    }));
    assert.deepEqual(shell, {
      path: "/",
      shell: true,
      links: [
        ["Portfolio", "/"],
        ["Sessions", "/sessions"],
        ["Settings", "/settings"],
      ],
      themeButtons: ["System", "Light", "Dark"],
      stylesheetApplied: "24px",
    });
    assert.deepEqual(await app.execute(activeLinks), ["Portfolio"]);
    // The portfolio scans the default root on opening; it holds no project yet.
    await app.waitFor(() => document.querySelector(".scan-status h2")?.textContent === "Scan complete");
    assert.equal(await app.execute(() => document.querySelector(".portfolio-header p")?.textContent), "0 visible projects");
  });
});

test("the navigation bar moves between the views, and a project route loads from the shell", async () => {
  const setup = (home) => mkdirSync(path.join(home, "Documents", "alpha", ".planning"), { recursive: true });
  await withApp(
    async (app) => {
      await waitForHeading(app, "Portfolio");
      for (const [label, route, title] of [
        ["Sessions", "/sessions", "Sessions"],
        ["Settings", "/settings", "Settings"],
        ["Portfolio", "/", "Portfolio"],
      ]) {
        await clickNavLink(app, label);
        await waitForHeading(app, title);
        assert.equal(await app.execute(() => location.pathname), route);
        assert.deepEqual(await app.execute(activeLinks), [label]);
      }

      const scan = await app.executeAsync((done) => {
        window.vesk.invoke("scan_projects", { onEvent: window.vesk.channel(() => {}) }).then(done, (e) => done({ e }));
      });
      assert.equal(scan.discoveredCount, 1, JSON.stringify(scan));
      const portfolio = await app.invoke("get_portfolio");
      const project = portfolio.ok.projects[0];
      assert.equal(project.name, "alpha");

      // A full load of the project path: the shell answers it with the entry page, whose assets still resolve.
      await app.navigate(`${ORIGIN}/project/${encodeURIComponent(project.id)}`);
      await waitForHeading(app, "alpha");
      assert.deepEqual(await app.execute(activeLinks), []);
      assert.equal(await app.execute(heading), "alpha");
    },
    { setup },
  );
});

test("the chosen theme is still in force after a restart", async () => {
  // Both runs share one set of folders, so the web view's stored data carries over.
  const root = mkdtempSync(path.join(os.tmpdir(), "vesk-e2e-theme-"));
  const env = {};
  for (const [name, dir] of [
    ["HOME", "home"],
    ["XDG_DATA_HOME", "data"],
    ["XDG_CONFIG_HOME", "config"],
    ["XDG_CACHE_HOME", "cache"],
  ]) {
    env[name] = path.join(root, dir);
    mkdirSync(env[name], { recursive: true });
  }
  const themeState = () => ({
    scheme: document.documentElement.getAttribute("data-color-scheme"),
    darkClass: document.documentElement.classList.contains("dark"),
    pressed: Array.from(document.querySelectorAll("[aria-label='Theme mode'] button[aria-pressed='true']"), (b) =>
      b.textContent,
    ),
    stored: localStorage.getItem("vesk-dashboard-theme"),
  });
  try {
    await withApp(
      async (app) => {
        await waitForHeading(app, "Portfolio");
        await app.execute(() => {
          Array.from(document.querySelectorAll("[aria-label='Theme mode'] button"))
            .find((b) => b.textContent === "Dark")
            .click();
        });
        await app.waitFor(() => document.documentElement.getAttribute("data-color-scheme") === "dark");
        assert.deepEqual(await app.execute(themeState), {
          scheme: "dark",
          darkClass: true,
          pressed: ["Dark"],
          stored: "dark",
        });
        // Local storage reaches its database on disk in the background: the app ends once the choice is there.
        const database = path.join(env.XDG_DATA_HOME, "com.tolvane.vesk-dashboard", "webview", "localstorage",
          "vesk_localhost_0.localstorage");
        const stored = () => {
          if (!existsSync(database)) return false;
          const value = execFileSync("sqlite3", ["-cmd", ".timeout 5000", database,
            "SELECT hex(value) FROM ItemTable WHERE key = 'vesk-dashboard-theme';"], { encoding: "utf8" }).trim();
          return value === Buffer.from("dark", "utf16le").toString("hex").toUpperCase();
        };
        for (const until = Date.now() + 30000; !stored(); ) {
          assert.ok(Date.now() < until, "the theme never reached the web view's storage");
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      },
      { env },
    );
    await withApp(
      async (app) => {
        await waitForHeading(app, "Portfolio");
        assert.deepEqual(await app.execute(themeState), {
          scheme: "dark",
          darkClass: true,
          pressed: ["Dark"],
          stored: "dark",
        });
        assert.equal(
          await app.execute(() => getComputedStyle(document.body).backgroundColor),
          "rgb(14, 17, 22)",
        );
      },
      { env },
    );
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test("a trayNavigate event moves the page, in both payload forms, and other routes are ignored", async () => {
  await withApp(async (app) => {
    await waitForHeading(app, "Portfolio");
    // Sent by the backend to the window `main` through the shell's real event send, as the tray sends it (a
    // test-build operation; refused outside an automation session).
    const deliver = async (payload) =>
      assert.deepEqual(await app.invoke("automation:emit_to_main", { event: "trayNavigate", payload }), { ok: null });

    await deliver({ event: "trayNavigate", data: { route: "/settings" } });
    await waitForHeading(app, "Settings");
    assert.equal(await app.execute(() => location.pathname), "/settings");

    // Events reach the page in the order sent: once the page has followed the route after them, it has taken the
    // two before it in too, and added no history entry for either.
    const entries = await app.execute(() => history.length);
    await deliver({ route: "/sessions" });
    await deliver({ route: "/project/a/b" });
    assert.equal(await app.execute(() => location.pathname), "/settings");

    await deliver({ route: "/" });
    await waitForHeading(app, "Portfolio");
    assert.equal(await app.execute(() => history.length), entries + 1);
    assert.equal(await app.execute(() => history.length >= 3), true);
  });
});
