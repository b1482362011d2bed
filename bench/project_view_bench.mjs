// Project view in the real window over one large project: a generated `.planning` folder (40 milestones of 10
// phases, one plan per phase, the current phase holding three plans with 300 checklist items) that the portfolio's
// scan on opening reads, and two years of sessions written into the app's own cache with the sqlite3 tool. The page
// marks each query's answer ("project:summary-data", "project:milestones-data", "project:panel-data",
// "project:charts-data"); the bench watches the page frame by frame and marks the first painted frame that shows
// the result. Figures (medians over several runs):
//   - the view opened on a cold query cache: its three queries' data to the painted overview (target < 100 ms),
//   - the Charts tab's "All" (730 days, 104 weeks): its data to the four painted charts (target < 200 ms), and
//     the click to the painted charts (the backend's query included),
//   - a tab switch: the click on a tab to the first painted frame of its body (target < 50 ms).
// Run from the project root after a build with -DVESK_AUTOMATION=ON:  xvfb-run -a node bench/project_view_bench.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { click, withApp } from "../tests/e2e/harness.mjs";
import { median, sleep } from "./baseline_frame.mjs";

const DAY = 86_400_000;
const MILESTONES = 40;
const PHASES_PER_MILESTONE = 10;
const PHASES = MILESTONES * PHASES_PER_MILESTONE;
const CURRENT = 395;
const CHECKLIST_PLANS = 3;
const ITEMS_PER_PLAN = 100;
const SESSIONS = 20_000;
const RUNS = 7;
const pad = (n) => String(n).padStart(3, "0");

/** ~/Documents/atlas/.planning: ROADMAP.md, STATE.md, config.json and one folder per phase. */
function writePlanning(home) {
  const planning = path.join(home, "Documents", "atlas", ".planning");
  const now = Date.now();
  const roadmap = ["# Roadmap", "", "## Milestones", ""];
  for (let m = 1; m <= MILESTONES; m += 1) roadmap.push(`- v${m}.0 Release ${m}`);
  for (let m = 1; m <= MILESTONES; m += 1) {
    const first = (m - 1) * PHASES_PER_MILESTONE + 1;
    roadmap.push("", `## v${m}.0 Release ${m} (Phases ${first}-${first + PHASES_PER_MILESTONE - 1})`, "");
    for (let p = first; p < first + PHASES_PER_MILESTONE; p += 1) {
      const plans = p === CURRENT ? CHECKLIST_PLANS : 1;
      const done = p < CURRENT ? plans : p === CURRENT ? 1 : 0;
      roadmap.push(`- [${p < CURRENT ? "x" : " "}] **Phase ${p}: Work package ${p}** - goal of phase ${p} (${done}/${plans} plans)`);
    }
  }
  mkdirSync(planning, { recursive: true });
  writeFileSync(path.join(planning, "ROADMAP.md"), `${roadmap.join("\n")}\n`);
  writeFileSync(
    path.join(planning, "STATE.md"),
    [
      "---",
      "milestone: v40.0",
      `milestone_name: v${MILESTONES}.0 Release ${MILESTONES}`,
      "status: executing",
      "---",
      "",
      "# Project State",
      "",
      "## Current Position",
      "",
      `Phase: ${CURRENT} of ${PHASES} (Work package ${CURRENT})`,
      `Plan: 2 of ${CHECKLIST_PLANS} in current phase`,
      "Status: In progress",
      "Last activity: today -- plan 2 started",
      "",
      "Progress: [█████████░] 98%",
      "",
    ].join("\n"),
  );
  writeFileSync(path.join(planning, "config.json"), "{}\n");
  for (let p = 1; p <= PHASES; p += 1) {
    const folder = path.join(planning, "phases", `${pad(p)}-work-package-${p}`);
    mkdirSync(folder, { recursive: true });
    const plans = p === CURRENT ? CHECKLIST_PLANS : 1;
    for (let n = 1; n <= plans; n += 1) {
      const stem = `${pad(p)}-0${n}`;
      const items = p === CURRENT ? ITEMS_PER_PLAN : 3;
      const complete = p < CURRENT || (p === CURRENT && n === 1);
      const lines = ["---", `phase: ${pad(p)}-work-package-${p}`, `plan: 0${n}`, "type: execute", "---", ""];
      lines.push(`# Plan ${stem}`, "", "<tasks>");
      lines.push(`<task type="auto"><name>Build part ${n} of phase ${p}</name><done>Part ${n} works</done></task>`);
      lines.push("</tasks>", "", "## Checklist", "");
      for (let i = 1; i <= items; i += 1) {
        const checked = complete || (p === CURRENT && n === 2 && i <= ITEMS_PER_PLAN / 2);
        lines.push(`- [${checked ? "x" : " "}] Step ${i} of plan ${stem}: check the result`);
      }
      writeFileSync(path.join(folder, `${stem}-PLAN.md`), `${lines.join("\n")}\n`);
      if (complete) {
        // Finished over the last two years, oldest first, so the velocity chart has weeks to draw.
        const summary = path.join(folder, `${stem}-SUMMARY.md`);
        writeFileSync(summary, `# Summary ${stem}\n`);
        const at = new Date(now - ((CURRENT - p) / CURRENT) * 720 * DAY);
        utimesSync(summary, at, at);
      }
    }
  }
}

/** Two years of the project's sessions, each with its stored local day, hour and weekday. */
function seedSessions(cachePath, projectId, rootPath) {
  const now = Date.now();
  const sec = Math.floor(now / 1000);
  const quote = (text) => `'${text.replaceAll("'", "''")}'`;
  const sql = `
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${SESSIONS - 1}),
    s(i, started) AS (SELECT i, ${now} - ((i * 2654435761) % (730 * ${DAY})) FROM n)
    INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at,
      duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at,
      local_day, local_hour, local_wday)
    SELECT 'bench-' || i, CASE WHEN i % 5 < 2 THEN 'codex' ELSE 'claude' END, '/bench/' || i || '.jsonl', 'bench-' || i,
      ${quote(projectId)}, ${quote(rootPath)}, started, started + (i * 104729) % 7200000, (i * 104729) % 7200000,
      (i * 31) % 400, (i * 7331) % 2000000, (i * 131) % 50000, 'bench-model', 'cwd', ${sec}, ${sec},
      date(started / 1000, 'unixepoch', 'localtime'),
      CAST(strftime('%H', started / 1000, 'unixepoch', 'localtime') AS INTEGER),
      CAST(strftime('%w', started / 1000, 'unixepoch', 'localtime') AS INTEGER)
    FROM s;
    COMMIT;`;
  execFileSync("sqlite3", ["-cmd", ".timeout 10000", cachePath, sql]);
}

// Marks `name` after the first painted frame in which `condition` (script text) holds, checked at each animation
// frame, whose paint follows (the task after it runs once that frame is out); and `name`-dom as soon as the
// condition holds in the document (a mutation observer, right after the change that made it true).
const watchPaint = (name, condition) => `
  for (const n of [${JSON.stringify(name)}, ${JSON.stringify(`${name}-dom`)}]) performance.clearMarks(n);
  let inDocument = false;
  const holds = () => {
    if (!inDocument && (${condition})) {
      inDocument = true;
      performance.mark(${JSON.stringify(`${name}-dom`)});
    }
    return inDocument;
  };
  const observer = new MutationObserver(() => { if (holds()) observer.disconnect(); });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  const step = () => {
    if (holds() && (${condition})) { observer.disconnect(); setTimeout(() => performance.mark(${JSON.stringify(name)}), 0); return; }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

const MARK = `const mark = (name) => {
  const entry = performance.getEntriesByName(name, "mark").at(-1);
  return entry ? { t: entry.startTime, ...(entry.detail ?? {}) } : null;
};`;

const overviewDrawn = `document.querySelectorAll(".timeline-milestone-row").length === ${MILESTONES}
  && document.querySelectorAll(".plan-item").length === ${CHECKLIST_PLANS * ITEMS_PER_PLAN}
  && !!document.querySelector(".state-excerpt")`;
const selected = (label) => `document.querySelector("[role='tab'][aria-selected='true']")?.textContent === ${JSON.stringify(label)}`;
const chartsDrawn = `document.querySelectorAll(".charts-grid .chart-card").length === 4
  && document.querySelectorAll(".charts-grid .chart-skeleton").length === 0
  && document.querySelectorAll(".charts-grid .chart-plot-surface").length === 4`;
const TAB_BODY = {
  Overview: overviewDrawn,
  Sessions: `!!document.querySelector(".tab-panel .sessions-table, .tab-panel .table-skeleton")`,
  Charts: `document.querySelectorAll(".charts-grid .chart-card").length === 4`,
};

// A real pointer click on the tab (Radix acts on pointer down); a click lost while the page is busy is repeated.
async function selectTab(app, label) {
  await app.execute((text) => {
    for (const t of document.querySelectorAll("[role='tab']")) t.toggleAttribute("data-bench-tab", t.textContent === text);
  }, label);
  for (let attempt = 1; ; attempt += 1) {
    await click(app, "[data-bench-tab]");
    try {
      await app.waitFor(`return ${selected(label)};`, { timeoutMs: 4000 });
      return;
    } catch (error) {
      if (attempt >= 3) throw error;
    }
  }
}

await withApp(
  async (app) => {
    const boot = (await app.invoke("get_boot_status")).ok;
    await app.waitFor(() => document.querySelector("[data-panel='scan'] h2")?.textContent === "Scan complete", {
      timeoutMs: 120000,
    });
    const project = (await app.invoke("get_portfolio")).ok.projects.find((p) => p.name === "atlas");
    if (!project) throw new Error("the generated project was not scanned");
    let started = Date.now();
    seedSessions(boot.cachePath, project.id, project.rootPath);
    console.log(`seeded ${SESSIONS.toLocaleString("en")} sessions over two years in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    const milestones = (await app.invoke("get_project_milestones", { projectId: project.id })).ok;
    const panel = (await app.invoke("get_project_phase_panel", { projectId: project.id })).ok;
    console.log(`project: ${milestones.length} milestones, ${milestones.reduce((n, m) => n + m.phases.length, 0)} phases, ` +
      `${panel.items.length} checklist items in phase ${panel.phaseNumber}`);
    const route = `/project/${encodeURIComponent(project.id)}`;

    // Each run on a fresh page (the settings view, so the query cache is cold), then the route in the page: the
    // overview, then the Charts tab (at "30d") and its "All".
    const opened = [];
    const all = [];
    for (let run = 0; run < RUNS; run += 1) {
      await app.navigate("vesk://localhost/settings");
      await app.waitFor(() => !!window.vesk && document.readyState === "complete" && !!document.querySelector("h1"), {
        timeoutMs: 30000,
      });
      await sleep(300);
      await app.execute(`${watchPaint("bench:overview-painted", overviewDrawn)}
        history.pushState(null, "", ${JSON.stringify(route)}); dispatchEvent(new PopStateEvent("popstate"));`);
      opened.push(
        await app.waitFor(`${MARK}
          const [painted, summary, milestones, panel] = ["bench:overview-painted", "project:summary-data",
            "project:milestones-data", "project:panel-data"].map(mark);
          const dom = mark("bench:overview-painted-dom");
          if (!painted || !dom || !summary || !milestones || !panel) return null;
          const data = Math.max(summary.t, milestones.t, panel.t);
          return { paint: painted.t - data, dom: dom.t - data };`,
        { timeoutMs: 60000, intervalMs: 20 }),
      );

      await selectTab(app, "Charts");
      await app.waitFor(`return document.querySelectorAll(".charts-grid .chart-card").length === 4
        && document.querySelectorAll(".charts-grid .chart-skeleton").length === 0
        && document.querySelector(".range-selector [aria-pressed='true']")?.textContent === "30d";`,
        { timeoutMs: 60000 });
      await sleep(300);
      await app.execute(`${watchPaint("bench:charts-painted",
        `document.querySelector(".range-selector [aria-pressed='true']")?.textContent === "All" && ${chartsDrawn}`)}
        window.__benchPress = 0;
        document.addEventListener("pointerdown", () => (window.__benchPress = performance.now()), true);
        for (const b of document.querySelectorAll(".range-selector button"))
          b.toggleAttribute("data-bench-range", b.textContent === "All");`);
      await click(app, "[data-bench-range]");
      all.push(
        await app.waitFor(`${MARK} const painted = mark("bench:charts-painted"); const data = mark("project:charts-data");
          const dom = mark("bench:charts-painted-dom");
          if (!painted || !dom || !data || data.range !== "all" || !window.__benchPress) return null;
          return { click: painted.t - window.__benchPress, data: painted.t - data.t, dom: dom.t - data.t };`,
        { timeoutMs: 60000, intervalMs: 20 }),
      );
    }
    const ms = (v) => `${v.toFixed(1)} ms`;
    const figures = (values) => `median ${ms(median(values))}, slowest ${ms(Math.max(...values))} over ${values.length} runs`;
    console.log(`open the view: its three queries' data to the painted overview ${figures(opened.map((f) => f.paint))} ` +
      `(target < 100 ms); to the overview in the document ${figures(opened.map((f) => f.dom))}`);
    const chartData = (await app.invoke("get_project_chart_data", { projectId: project.id, range: "all" })).ok;
    console.log(`Charts "All" (${chartData.sessionsPerDay.length} days, ${chartData.milestoneVelocity.length} weeks): ` +
      `its data to the four painted charts ${figures(all.map((f) => f.data))} (target < 200 ms); to the four charts ` +
      `in the document ${figures(all.map((f) => f.dom))}; the click to the painted charts (backend query included) ` +
      `${figures(all.map((f) => f.click))}`);

    // Tab switches on the open view: the click on a tab to the first painted frame of its body.
    const switches = { Sessions: [], Charts: [], Overview: [] };
    for (let round = 0; round < RUNS; round += 1) {
      for (const label of ["Overview", "Sessions", "Charts"]) {
        if (round === 0 && label === "Overview") continue;
        await app.execute(`${watchPaint("bench:tab-painted", `${selected(label)} && ${TAB_BODY[label]}`)}
          window.__benchPress = 0;`);
        await selectTab(app, label);
        switches[label].push(
          await app.waitFor(`${MARK} const m = mark("bench:tab-painted");
            const d = mark("bench:tab-painted-dom");
            return m && d && window.__benchPress > 0 ? { paint: m.t - window.__benchPress, dom: d.t - window.__benchPress } : null;`, { timeoutMs: 30000, intervalMs: 20 }),
        );
        // The tab's own query settles before the next switch.
        await sleep(label === "Overview" ? 200 : 800);
      }
    }
    // What a painted frame costs by itself here: one attribute set, to its painted frame.
    const baseline = [];
    for (let run = 0; run < RUNS; run += 1) {
      baseline.push(
        await app.execute(`${watchPaint("bench:baseline", `document.body.hasAttribute("data-bench-${run}")`)}
          window.__benchPress = performance.now(); document.body.setAttribute("data-bench-${run}", "");`).then(() =>
          app.waitFor(`${MARK} const m = mark("bench:baseline"); return m ? m.t - window.__benchPress : null;`,
            { timeoutMs: 30000, intervalMs: 20 })),
      );
      await sleep(100);
    }
    console.log(`baseline: a one-attribute change to its painted frame ${figures(baseline)}`);
    for (const [label, times] of Object.entries(switches)) {
      console.log(`tab switch to ${label}: the click to its painted body ${figures(times.map((t) => t.paint))} ` +
        `(target < 50 ms); to its body in the document ${figures(times.map((t) => t.dom))}`);
    }
    console.log(`load average: ${os.loadavg().map((v) => v.toFixed(2)).join(" ")} on ${os.cpus().length} cores`);
  },
  { setup: writePlanning, timeoutMs: 180000 },
);
