// Sessions view in the real window over a large cache: 200 projects and 100,000 sessions over two years, written
// into the app's own cache with the sqlite3 tool after the app created it. Figures come from the page's User
// Timing marks: "sessions:list-request"/"sessions:charts-request" when a query asks the bridge (with a running
// count), "sessions:list-data"/"sessions:charts-data" when its answer arrived, and "sessions:table-painted"/
// "sessions:charts-painted" one frame after the rows or charts were committed (the bridge object itself is frozen):
//   - from both queries' data to the painted view (target under 150 ms),
//   - a "Next" click to the next rows painted (target under 100 ms),
//   - the rows asked for per page and the rows in the table (at most 100),
//   - the requests made while typing "12345" into "Minimum tokens" (one pair, 300 ms after the last key),
//   - where a "Next" goes: the click to the list's request (the router and the page's re-render), the request to
//     its answer (the bridge and the backend's query), and the answer to the painted rows,
//   - the web process's resident memory before and after visiting 50 pages, and after five projects' Charts tabs
//     on "All" besides (target under 400 MiB; WebKit exposes no JS heap figure),
//   - a baseline: one attribute set on the page to its painted frame, so a loaded machine can be told apart.
// Run: xvfb-run -a node bench/sessions_view_bench.mjs   (VESK_APP and VESK_WEBDRIVER as for the e2e tests)
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

import os from "node:os";

import { click, withApp } from "../tests/e2e/harness.mjs";
import { baselineFrames, median, sleep } from "./baseline_frame.mjs";

const DAY = 86_400_000;

function seed(cachePath) {
  const now = Date.now();
  const sec = Math.floor(now / 1000);
  const sql = `
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
    INSERT INTO projects (id, name, root_path, planning_path, current_milestone_name, current_phase_number,
      current_phase_name, milestone_progress_pct, next_command, parsed_blob, last_scanned_at, created_at, updated_at)
    SELECT 'project-' || i, 'project-' || i, '/home/dev/work/project-' || i, '/home/dev/work/project-' || i || '/.planning',
      'v1.0', '5', 'Phase 5', 42.5, '/vesk-next', '{}', ${sec}, ${sec}, ${sec} FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
    INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at,
      duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at)
    SELECT 'bench-' || i, CASE WHEN i % 5 < 2 THEN 'codex' ELSE 'claude' END, '/bench/' || i || '.jsonl', 'bench-' || i,
      CASE WHEN i % 10 = 0 THEN NULL ELSE 'project-' || ((i * 7919) % 200) END, '/bench',
      ${now} - ((i * 2654435761) % (730 * ${DAY})), NULL, (i * 104729) % 7200000, (i * 31) % 400,
      (i * 7331) % 2000000, (i * 131) % 50000, 'bench-model', 'cwd', ${sec}, ${sec} FROM n;
    UPDATE sessions SET local_day = date(started_at / 1000, 'unixepoch', 'localtime'),
      local_hour = CAST(strftime('%H', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER),
      local_wday = CAST(strftime('%w', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER)
      WHERE started_at IS NOT NULL AND local_day IS NULL;
    COMMIT;`;
  execFileSync("sqlite3", ["-cmd", ".timeout 10000", cachePath, sql]);
}

// The web process of this app: the WebKitWebProcess whose HOME is the app's temporary home.
function webProcessPid(home) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("WebKitWebProcess")) continue;
      if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) return pid;
    } catch {
      // gone or not ours
    }
  }
  return undefined;
}

// Its resident memory in KiB: all of it, its anonymous memory (heaps, caches, backing stores) and its mapped files
// (the libraries, about half of the whole at start).
function webProcessMemory(home) {
  const pid = webProcessPid(home);
  const none = { rss: NaN, anon: NaN, files: NaN };
  if (pid === undefined) return none;
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1]);
    const rss = field("Rss");
    const anon = field("Anonymous");
    return { rss, anon, files: rss - anon };
  } catch {
    return none;
  }
}

const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
const memoryText = (m) => `${mib(m.rss)} (${mib(m.anon)} anonymous, ${mib(m.files)} mapped files)`;

// The latest mark of a name as {t, ...detail}, or null; the page keeps only the latest of each name.
const MARK = `const mark = (name) => {
  const entry = performance.getEntriesByName(name, "mark")[0];
  return entry ? { t: entry.startTime, ...(entry.detail ?? {}) } : null;
};`;

await withApp(
  async (app) => {
    const boot = (await app.invoke("get_boot_status")).ok;
    let started = Date.now();
    seed(boot.cachePath);
    console.log(`seeded 200 projects and 100,000 sessions in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    // Open the view inside the page, each time with a new key (a duration bound of `run` minutes) so nothing comes
    // from the query cache.
    const opened = [];
    for (let run = 0; run < 5; run += 1) {
      await app.execute(`history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
      await sleep(300);
      const navigatedAt = await app.execute(`const at = performance.now();
        history.pushState(null, "", "/sessions?range=all&dmin=${run}");
        dispatchEvent(new PopStateEvent("popstate"));
        return at;`);
      const figures = await app.waitFor(`${MARK}
        const [table, charts, list, chart, listAsk, chartAsk] = ["table-painted", "charts-painted", "list-data",
          "charts-data", "list-request", "charts-request"].map((n) => mark("sessions:" + n));
        if (![table, charts, list, chart].every((m) => m && m.t > ${navigatedAt})) return null;
        const data = Math.max(list.t, chart.t);
        return { dataToPaint: Math.max(table.t, charts.t) - data, query: Math.max(list.t - listAsk.t, chart.t - chartAsk.t),
                 pageSize: listAsk.pageSize, rows: document.querySelectorAll(".sessions-table tbody tr").length,
                 header: document.querySelector(".global-sessions-page .app-header p")?.textContent };`,
        { timeoutMs: 60000, intervalMs: 20 });
      opened.push(figures);
    }
    console.log(`open the view: data to painted view median ${median(opened.map((f) => f.dataToPaint)).toFixed(1)} ms` +
      ` (target < 150 ms); the slower of the two queries itself median ${median(opened.map((f) => f.query)).toFixed(1)} ms`);
    console.log(`rows asked per page: ${[...new Set(opened.map((f) => f.pageSize))].join(", ")}; rows in the table: ` +
      `${Math.max(...opened.map((f) => f.rows))} (${opened[0].header})`);

    // Next, 50 times: the click to the next rows painted; memory of the web process before and after.
    const rssBefore = webProcessMemory(app.home);
    // The page as a user clicks "Next": scrolled down to the paging row, so the rows are in view when drawn.
    await app.execute(() => document.querySelector(".pagination-row")?.scrollIntoView({ block: "end" }));
    await sleep(300);
    const nextTimes = [];
    const parts = { render: [], query: [], commit: [], paint: [] };
    let maxRows = 0;
    for (let page = 2; page <= 51; page += 1) {
      const clickedAt = await app.execute(() => {
        const at = performance.now();
        document.querySelector("[aria-label='Next page']").click();
        return at;
      });
      const painted = await app.waitFor(`${MARK}
        const table = mark("sessions:table-painted");
        const text = document.querySelector(".pagination-row span")?.textContent ?? "";
        const ask = mark("sessions:list-request");
        const data = mark("sessions:list-data");
        const commit = mark("sessions:table-painted-commit");
        return table && table.t > ${clickedAt} && text.startsWith("Page ${page} ")
          ? { t: table.t, rows: document.querySelectorAll(".sessions-table tbody tr").length,
              ask: ask && ask.t > ${clickedAt} ? ask.t : null, data: data && data.t > ${clickedAt} ? data.t : null,
              commit: commit && commit.t > ${clickedAt} ? commit.t : null }
          : null;`,
        { timeoutMs: 30000, intervalMs: 20 });
      nextTimes.push(painted.t - clickedAt);
      if (painted.ask !== null && painted.data !== null) {
        parts.render.push(painted.ask - clickedAt);
        parts.query.push(painted.data - painted.ask);
        parts.commit.push((painted.commit ?? painted.t) - painted.data);
        parts.paint.push(painted.t - (painted.commit ?? painted.data));
      }
      maxRows = Math.max(maxRows, painted.rows);
    }
    const rssPaged = webProcessMemory(app.home);
    console.log(`"Next" to the next rows painted: median ${median(nextTimes).toFixed(1)} ms, slowest ` +
      `${Math.max(...nextTimes).toFixed(1)} ms over 50 pages (target < 100 ms); most rows in the table: ${maxRows}`);
    if (parts.render.length > 0) {
      console.log(`  of which (medians over the ${parts.render.length} pages that asked the backend): click to the ` +
        `request ${median(parts.render).toFixed(1)} ms, the request to its answer ${median(parts.query).toFixed(1)} ms, ` +
        `the answer to the rows in the document ${median(parts.commit).toFixed(1)} ms, and on to their painted frame ` +
        `${median(parts.paint).toFixed(1)} ms`);
    }

    // Five projects' Charts tabs on "All", in the same page.
    const chartsShown = `document.querySelectorAll(".charts-grid .chart-card").length === 4
      && document.querySelectorAll(".charts-grid .chart-skeleton").length === 0
      && document.querySelector(".range-selector [aria-pressed='true']")?.textContent === "All"`;
    for (let k = 0; k < 5; k += 1) {
      await app.execute(`history.pushState(null, "", "/project/project-${k}"); dispatchEvent(new PopStateEvent("popstate"));`);
      await app.waitFor(`return document.querySelector(".app-view h1")?.textContent === "project-${k}"
        && document.querySelectorAll("[role='tab']").length === 3;`, { timeoutMs: 30000 });
      await app.execute(() => {
        for (const t of document.querySelectorAll("[role='tab']")) t.toggleAttribute("data-bench-tab", t.textContent === "Charts");
      });
      await click(app, "[data-bench-tab]");
      await app.waitFor(`return !!document.querySelector(".range-selector");`, { timeoutMs: 30000 });
      await app.execute(() => {
        for (const b of document.querySelectorAll(".range-selector button")) b.toggleAttribute("data-bench-range", b.textContent === "All");
      });
      await click(app, "[data-bench-range]");
      await app.waitFor(`return ${chartsShown};`, { timeoutMs: 60000 });
    }
    await sleep(1000);
    const rssAfter = webProcessMemory(app.home);
    console.log(`web process resident memory: ${memoryText(rssBefore)} before, ${memoryText(rssPaged)} after 50 pages ` +
      `of 100 rows out of 100,000 sessions, ${memoryText(rssAfter)} after five projects' Charts tabs on "All" besides ` +
      `(target < 400 MiB)`);
    await app.execute(`history.pushState(null, "", "/sessions?range=all"); dispatchEvent(new PopStateEvent("popstate"));`);
    await app.waitFor(`return !!document.querySelector(".sessions-table");`, { timeoutMs: 60000 });

    // Typing "12345" into "Minimum tokens": the requests it causes.
    const before = await app.execute(`${MARK} return [mark("sessions:list-request"), mark("sessions:charts-request")];`);
    await app.execute(() => {
      window.__benchKeys = [];
      document.addEventListener("input", () => window.__benchKeys.push(performance.now()), true);
    });
    const field = await app.webdriver("POST", "/element", {
      using: "xpath",
      value: "//label[span[text()='Minimum tokens']]//input",
    });
    await app.webdriver("POST", `/element/${Object.values(field)[0]}/value`, { text: "12345" });
    await sleep(1500);
    const after = await app.execute(`${MARK}
      return { keys: window.__benchKeys, asks: [mark("sessions:list-request"), mark("sessions:charts-request")] };`);
    const lastKey = Math.max(...after.keys);
    const [list, charts] = after.asks;
    console.log(`typing "12345": ${after.keys.length} keystrokes over ${(lastKey - Math.min(...after.keys)).toFixed(0)} ms; ` +
      `${list.count - before[0].count} list and ${charts.count - before[1].count} chart requests, ` +
      `${(list.t - lastKey).toFixed(0)} and ${(charts.t - lastKey).toFixed(0)} ms after the last key, ` +
      `tokensMin=${list.filters?.tokensMin}`);

    const baseline = await baselineFrames(app, 7);
    console.log(`baseline: a one-attribute change to its painted frame median ${median(baseline).toFixed(1)} ms, ` +
      `slowest ${Math.max(...baseline).toFixed(1)} ms; load average ${os.loadavg().map((v) => v.toFixed(2)).join(" ")} ` +
      `on ${os.cpus().length} cores`);
  },
  { timeoutMs: 120000 },
);
