// Settings view in the real window with 200 projects in its tray list: 200 generated `.planning` folders below
// ~/Documents, stored by one scan, then "/settings" opened afresh (a full page load, so both answers arrive while
// the form is mounted) several times. Figures come from the page's User Timing measures, from the later arrival of
// the settings and the portfolio to the form with its 200 project checkboxes in the document
// ("vesk:settings-tray-list-commit") and to the next painted frame ("vesk:settings-tray-list", target under
// 100 ms; under Xvfb it includes the compositor's frame wait). The load average is printed beside them.
// Run from the project root after a build with -DVESK_AUTOMATION=ON:  xvfb-run -a node bench/settings_view_bench.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { ORIGIN, runWithProgress, withApp } from "../tests/e2e/harness.mjs";

const PROJECTS = 200;
const RUNS = 9;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v) => `${v.toFixed(1)} ms`;

function setup(home) {
  for (let i = 0; i < PROJECTS; i += 1) {
    const planning = path.join(home, "Documents", `bench-project-${String(i).padStart(3, "0")}`, ".planning");
    mkdirSync(planning, { recursive: true });
    writeFileSync(
      path.join(planning, "ROADMAP.md"),
      `# Roadmap\n\n## Phases\n\n- [x] **Phase 1: Setup** - scaffolding\n- [ ] **Phase 2: Build** - the work\n` +
        `- [ ] **Phase 3: Ship** - release\n`,
    );
    writeFileSync(path.join(planning, "STATE.md"), `# State\n\n## Current Position\n\nPhase: ${(i % 3) + 1} of 3\n`);
  }
}

const measures = () =>
  ["vesk:settings-tray-list-commit", "vesk:settings-tray-list"].map(
    (name) => performance.getEntriesByName(name, "measure")[0]?.duration ?? null,
  );

await withApp(
  async (app) => {
    const started = Date.now();
    await runWithProgress(app, "scan_projects");
    const stored = (await app.invoke("get_portfolio")).ok.projects.length;
    console.log(`scanned ${PROJECTS} generated projects in ${((Date.now() - started) / 1000).toFixed(1)} s; ${stored} stored`);

    const commits = [];
    const paints = [];
    for (let run = 0; run < RUNS; run += 1) {
      await app.navigate(`${ORIGIN}/settings`);
      await app.waitFor(
        () => document.querySelectorAll(".settings-tray .settings-options button[role='checkbox']").length,
        { timeoutMs: 30000, intervalMs: 20 },
      );
      const [commit, paint] = await app.waitFor(
        `const found = (${measures.toString()})(); return found[1] === null ? null : found;`,
        { timeoutMs: 30000, intervalMs: 20 },
      );
      const boxes = await app.execute(
        () => document.querySelectorAll(".settings-tray .settings-options button[role='checkbox']").length,
      );
      if (boxes !== stored) throw new Error(`tray list shows ${boxes} projects, ${stored} stored`);
      commits.push(commit);
      paints.push(paint);
    }
    const load = os.loadavg().map((v) => v.toFixed(1)).join(" ");
    console.log(`"/settings" with ${stored} projects in the tray list, ${RUNS} fresh loads (load average ${load}):`);
    console.log(`  data → form and list in the document: median ${ms(median(commits))} (${commits.map(ms).join(", ")})`);
    console.log(`  data → next painted frame: median ${ms(median(paints))} (${paints.map(ms).join(", ")}) (target < 100 ms)`);
  },
  { setup, timeoutMs: 120000 },
);
