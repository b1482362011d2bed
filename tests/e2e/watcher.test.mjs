// The folder watcher in the real window: projects below the scan root are stored and watched after start-up, the
// page hears "project:updated" for an edit and "watcher:status-changed" when a watched folder disappears, and
// get_watcher_status shows the roots with the texts of a polled root.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { withApp } from "./harness.mjs";

const state = (phase) => `# State\n\n## Current Position\n\nPhase: ${phase} of 3\n`;

async function until(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test("the page hears project edits and watch status changes", async () => {
  const setup = (home) => {
    for (const name of ["alpha", "beta"]) {
      const planning = path.join(home, "Documents", name, ".planning");
      mkdirSync(planning, { recursive: true });
      writeFileSync(path.join(planning, "STATE.md"), state(1));
      writeFileSync(path.join(planning, "ROADMAP.md"), "# Roadmap\n\n- [ ] **Phase 1: Setup** - a\n");
    }
  };
  await withApp(
    async (app) => {
      const alpha = path.join(app.home, "Documents", "alpha", ".planning");
      const beta = path.join(app.home, "Documents", "beta", ".planning");
      // The first polling pass stores both projects; the running watcher then watches them.
      const status = await until(
        async () => {
          const answer = await app.invoke("get_watcher_status");
          return answer.ok && answer.ok.roots.length === 2 ? answer.ok : null;
        },
        60000,
        "two watched roots",
      );
      // Every stored project's planning folder, each once and natively watched. (In no set order: the list keeps the
      // order the projects had when the watcher started, by the second each was last scanned, which a later scan
      // in another second can change.)
      const portfolio = await app.invoke("get_portfolio");
      const byRoot = (a, b) => (a.root < b.root ? -1 : 1);
      assert.deepEqual(
        [...status.roots].sort(byRoot),
        portfolio.ok.projects.map((p) => ({ root: p.planningPath, mode: "native", retryEnabled: false })).sort(byRoot),
      );
      const alphaId = portfolio.ok.projects.find((p) => p.planningPath === alpha).id;

      // The listeners must be in place before the edit, or the event can go by unheard.
      await app.execute(() => {
        window.__heard = [];
        for (const name of ["project:updated", "watcher:status-changed"]) {
          window.vesk.listen(name, (payload) => window.__heard.push({ name, payload }));
        }
      });
      writeFileSync(path.join(alpha, "STATE.md"), state(2));
      await until(
        async () =>
          await app.execute(
            (id) => window.__heard.some((e) => e.name === "project:updated" && e.payload && e.payload.id === id),
            alphaId,
          ),
        60000,
        "project:updated for alpha",
      );
      const project = await app.invoke("get_project", { projectId: alphaId });
      assert.equal(project.ok.currentPhaseNumber, "2");

      rmSync(beta, { recursive: true, force: true });
      const polled = await until(
        async () => {
          const answer = await app.invoke("get_watcher_status");
          const entry = answer.ok && answer.ok.roots.find((r) => r.root === beta);
          return entry && entry.mode === "polling" ? entry : null;
        },
        60000,
        "beta polling",
      );
      assert.deepEqual(polled, {
        root: beta,
        mode: "polling",
        reasonCategory: "unknown",
        reason: "Native watcher unavailable",
        fixHint: "No action needed unless updates feel stale.",
        pollingIntervalSeconds: 60,
        retryEnabled: false,
      });
      await until(
        async () => await app.execute(() => window.__heard.some((e) => e.name === "watcher:status-changed")),
        60000,
        "watcher:status-changed",
      );
      const after = await app.invoke("get_watcher_status");
      assert.equal(after.ok.roots.find((r) => r.root === alpha).mode, "native");
    },
    { setup },
  );
});
