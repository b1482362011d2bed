// A reload of the page (the shell reloads it itself after the web process ends; the context menu offers Reload)
// starts the page's channels afresh: progress commands after it still settle, each with every message.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";

import { withApp } from "./harness.mjs";

const scanWithProgress = (app) =>
  app.executeAsync((done) => {
    const seen = [];
    const channel = window.vesk.channel((message) => seen.push(message.event));
    window.vesk.invoke("scan_projects", { onEvent: channel }).then(
      (summary) => done({ summary, seenAtResolve: seen.slice() }),
      (error) => done({ error }),
    );
  });

const assertComplete = (run, what) => {
  assert.equal(run.summary?.discoveredCount, 2, `${what}: ${JSON.stringify(run)}`);
  assert.equal(run.seenAtResolve[0], "started", what);
  assert.equal(run.seenAtResolve.at(-1), "finished", what);
  assert.equal(run.seenAtResolve.filter((e) => e === "projectFound").length, 2, what);
  assert.equal(run.seenAtResolve.filter((e) => e === "rootStarted").length, 1, what);
};

test("progress commands settle with every message after the page reloads", async () => {
  const setup = (home) => {
    for (const name of ["alpha", "beta"]) mkdirSync(path.join(home, "Documents", name, ".planning"), { recursive: true });
  };
  await withApp(
    async (app) => {
      assertComplete(await scanWithProgress(app), "before the reload");
      await app.webdriver("POST", "/refresh", {});
      await app.waitFor(
        () => location.href.startsWith("vesk://localhost/") && !!window.vesk && document.readyState === "complete",
      );
      assertComplete(await scanWithProgress(app), "first call after the reload");
      assertComplete(await scanWithProgress(app), "second call after the reload");
    },
    { setup },
  );
});
