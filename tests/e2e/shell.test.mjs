// The desktop shell in the real window: our page under the content security policy, the bridge's answers and
// rejection texts, progress channels, and the navigation lock.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { withApp } from "./harness.mjs";

test("the window loads our page from our origin under the policy", async () => {
  await withApp(async (app) => {
    assert.equal(await app.url(), "vesk://localhost/");
    assert.equal(await app.title(), "Vesk Dashboard");
    const page = await app.executeAsync((done) => {
      fetch("/")
        .then((r) =>
          r.text().then((body) =>
            done({
              status: r.status,
              type: r.headers.get("content-type"),
              policy: r.headers.get("content-security-policy"),
              hasRoot: body.includes('id="root"'),
              secure: window.isSecureContext,
              bridge: typeof window.vesk.invoke,
            }),
          ),
        )
        .catch((e) => done({ error: String(e) }));
    });
    assert.deepEqual(page, {
      status: 200,
      type: "text/html; charset=utf-8",
      policy:
        "default-src 'self'; img-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; base-uri 'none'; " +
        "form-action 'none'; frame-ancestors 'none'",
      hasRoot: true,
      secure: true,
      bridge: "function",
    });
    // A client-side route that names no file answers the entry page too.
    const route = await app.executeAsync((done) => {
      fetch("/project/some-id").then((r) => r.text().then((b) => done({ status: r.status, root: b.includes('id="root"') })));
    });
    assert.deepEqual(route, { status: 200, root: true });
  });
});

test("get_boot_status answers through the bridge in a fresh home", async () => {
  await withApp(async (app) => {
    const answer = await app.invoke("get_boot_status");
    assert.ok(answer.ok, JSON.stringify(answer));
    assert.equal(answer.ok.cacheReady, true);
    assert.equal(answer.ok.migrationsApplied, 12);
    assert.equal(answer.ok.walEnabled, true);
    assert.equal(answer.ok.settingsInitialized, true);
    assert.equal(answer.ok.cachePath, path.join(app.dataHome, "com.tolvane.vesk-dashboard", "cache.db"));
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: "0.1.8" });
  });
});

test("unknown commands, refused operations and bad arguments reject with the exact texts", async () => {
  await withApp(async (app) => {
    assert.deepEqual(await app.invoke("no_such_command"), { err: "Command no_such_command not allowed by ACL" });
    assert.deepEqual(await app.invoke("GET_SETTINGS"), { err: "Command GET_SETTINGS not allowed by ACL" });
    assert.deepEqual(await app.invoke("plugin:process|exit"), { err: "Command plugin:process|exit not allowed by ACL" });
    assert.deepEqual(await app.invoke("get_project", {}), {
      err: "invalid args `projectId` for command `get_project`: command get_project missing required key projectId",
    });
    assert.deepEqual(await app.invoke("get_project", { projectId: null }), {
      err: "invalid args `projectId` for command `get_project`: invalid type: null, expected a string",
    });
    assert.deepEqual(await app.invoke("get_project", { projectId: "missing-00000000" }), {
      err: { kind: "store", message: "project not found" },
    });
    assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "https://example.com/" }), {
      err: "Not allowed to open url https://example.com/",
    });
    assert.deepEqual(await app.invoke("plugin:clipboard|read_text"), {
      err: "Command plugin:clipboard|read_text not allowed by ACL",
    });
    assert.deepEqual(await app.invoke("plugin:clipboard|write_text", { text: "/vesk-next" }), { ok: null });
    // No update server in a build without one; offers are known by their resource id only.
    assert.deepEqual(await app.invoke("plugin:updater|check"), {
      err: "this build has no update server; install new versions by hand",
    });
    assert.deepEqual(await app.invoke("plugin:updater|download_and_install", { rid: 99 }), {
      err: "the update offer 99 is no longer known",
    });
    assert.deepEqual(await app.invoke("plugin:resource|close", { rid: 99 }), { ok: null });
    assert.deepEqual(await app.invoke("plugin:updater|install"), {
      err: "Command plugin:updater|install not found",
    });
  });
});

test("progress messages reach the channel in order before the command resolves", async () => {
  const setup = (home) => {
    for (const name of ["alpha", "beta", "gamma"]) mkdirSync(path.join(home, "Documents", name, ".planning"), { recursive: true });
  };
  await withApp(
    async (app) => {
      const run = await app.executeAsync((done) => {
        const seen = [];
        const channel = window.vesk.channel((message) => seen.push(message.event));
        window.vesk.invoke("scan_projects", { onEvent: channel }).then(
          (summary) => done({ summary, seenAtResolve: seen.slice() }),
          (error) => done({ error }),
        );
      });
      // Empty planning folders are found and stored with parse problems.
      assert.equal(run.summary?.discoveredCount, 3, JSON.stringify(run));
      assert.equal(run.summary.parsedCount + run.summary.errorCount, 3);
      assert.equal(run.seenAtResolve[0], "started");
      assert.equal(run.seenAtResolve.at(-1), "finished");
      assert.equal(run.seenAtResolve.filter((e) => e === "projectFound").length, 3);

      // The test build's stage trace (what the window benchmarks print) follows the same call through the page,
      // the bridge, the dispatcher, the pool and the deliveries, once switched on.
      const traced = await app.executeAsync((done) => {
        const log = window.__veskTrace;
        log.start();
        const channel = window.vesk.channel(() => {});
        const invoke = window.vesk.invoke;
        invoke("automation:trace", { on: true })
          .then(() => invoke("scan_projects", { onEvent: channel }))
          .then(() => invoke("automation:trace", { on: false }))
          .then(() => invoke("automation:trace_take"))
          .then(
            (backend) => {
              log.stop();
              done({ page: log.take(), backend });
            },
            (e) => done({ e: String(e) }),
          );
      });
      assert.equal(traced.e, undefined, traced.e);
      const stages = (marks) => new Set(marks.map((m) => m[0]));
      const page = stages(traced.page);
      for (const stage of ["page.invoke", "page.post", "page.reply", "page.parsed", "page.settled", "page.deliver",
        "page.delivered"]) {
        assert.ok(page.has(stage), `page mark ${stage}`);
      }
      const backend = stages(traced.backend);
      for (const stage of ["bridge.received", "bridge.parsed", "dispatch.spawned", "dispatch.started",
        "dispatch.result", "dispatch.json", "dispatch.envelope", "bridge.answer", "bridge.answered", "pool.job_start",
        "pool.job_end", "channel.queued", "flush.start", "flush.evaluated", "main.drain"]) {
        assert.ok(backend.has(stage), `backend mark ${stage}`);
      }
      // Nothing is recorded once switched off.
      assert.deepEqual(await app.invoke("automation:trace_take"), { ok: [] });
    },
    { setup },
  );
});

test("an inline script is blocked by the policy", async () => {
  await withApp(async (app) => {
    // An inline script runs as it is inserted, if at all; the policy reports its refusal in an event after that.
    const outcome = await app.executeAsync((done) => {
      document.addEventListener("securitypolicyviolation", (e) => done({ ran: window.__inlineRan === true, violation: e.violatedDirective }),
        { once: true });
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.appendChild(script);
    });
    assert.equal(outcome.ran, false);
    assert.match(String(outcome.violation), /^script-src/);
  });
});

// Whether the page has begun to leave: a navigation the shell lets go unloads it (beforeunload) as soon as the
// shell's answer reaches the page, one it refuses never does. The shell decides on its main loop, in the order the
// page asked: once a bridge call made after the navigation has come back, the answer on the navigation has arrived
// too. (A script's navigation starts on a timer, so the call is made on a later one.)
const leftAfter = (navigate) =>
  `const done = arguments[arguments.length - 1];
  window.__leaving = false;
  addEventListener("beforeunload", () => (window.__leaving = true));
  (${navigate})();
  setTimeout(() => window.vesk.invoke("get_boot_status").then(() => done(window.__leaving)), 0);`;

test("navigation away from our origin is refused", async () => {
  await withApp(async (app) => {
    await app.execute(() => {
      window.__sameDocument = true;
    });
    // From the page itself: a file:// location and an http link change nothing.
    assert.equal(await app.executeAsync(leftAfter(() => (location.href = "file:///etc/hostname"))), false);
    assert.equal(
      await app.executeAsync(
        leftAfter(() => {
          const a = document.createElement("a");
          a.href = "https://example.com/";
          document.body.appendChild(a);
          a.click();
        }),
      ),
      false,
    );
    assert.equal(await app.url(), "vesk://localhost/");
    assert.equal(await app.execute(() => window.__sameDocument === true), true);

    // Through WebDriver as well: the load is refused (the driver answers with an error once no page has come within
    // its page load time); the page stays, and is not leaving once the shell has answered a later call.
    await app.execute(() => {
      window.__leaving = false;
      addEventListener("beforeunload", () => (window.__leaving = true));
    });
    await app.webdriver("POST", "/timeouts", { pageLoad: 2000 });
    await app.navigate("file:///etc/hostname").catch(() => {});
    assert.equal(await app.executeAsync((done) => window.vesk.invoke("get_boot_status").then(() => done(window.__leaving))), false);
    assert.equal(await app.url(), "vesk://localhost/");
    assert.equal(await app.execute(() => window.__sameDocument === true), true);
  });
});
