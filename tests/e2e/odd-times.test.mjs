// Times no date can show, in the real window. The first home holds the three real Claude Code logs in schedoodle
// (copied at run time): one whose every "timestamp" is rewritten to an integer near 9e15 (milliseconds past any
// date), one with some lines rewritten so and one line's time set to 0 (1970), one as written. The index refuses
// the odd times and keeps everything else of the logs (their message counts, the other lines' times), and every
// view draws real text: sessions under "All", the project's Sessions and Charts tabs, the portfolio. The second
// home is an older cache that already holds sessions started at 9e15 ms and at 0 (written with the sqlite3 tool):
// their start reads "Unknown" and every view still draws.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { needsRealdata, openTab, ORIGIN, REALDATA, runWithProgress, withApp } from "./harness.mjs";

const ODD = 9_000_000_000_000_000;
const claudeLogs = () => readdirSync(path.join(REALDATA, "claude", "sample-project")).sort();

// What a Claude Code log gives the index, read here on its own terms: each line of type user, assistant or message
// is one message; a session runs from its earliest to its latest time between 2000 and 9999.
function expectedOf(text) {
  let messages = 0;
  const times = [];
  for (const line of text.split("\n").filter((l) => l.trim() !== "")) {
    const value = JSON.parse(line);
    if (["user", "assistant", "message"].includes(value.type)) messages += 1;
    const t = typeof value.timestamp === "string" ? Date.parse(value.timestamp) : value.timestamp;
    if (Number.isFinite(t) && t >= Date.UTC(2000, 0, 1) && t < Date.UTC(10000, 0, 1)) times.push(t);
  }
  return {
    messageCount: messages,
    startedAt: times.length ? Math.min(...times) : null,
    endedAt: times.length ? Math.max(...times) : null,
  };
}

// schedoodle's planning folder in ~/Documents and the three logs in its Claude Code folder (their `cwd` pointed
// there): the first with every time near 9e15, the second with every seventh time so and its third line's time 0.
// Returns what each log (by its session id, the file's stem) must give.
function layOutOddLogs(home) {
  const docs = path.join(home, "Documents");
  cpSync(path.join(REALDATA, "planning", "schedoodle"), path.join(docs, "schedoodle"), { recursive: true });
  const expected = {};
  claudeLogs().forEach((file, index) => {
    const lines = readFileSync(path.join(REALDATA, "claude", "sample-project", file), "utf8")
      .split("\n")
      .filter((line) => line.trim() !== "");
    const rewritten = lines.map((line, n) => {
      const value = JSON.parse(line);
      value.cwd &&= path.join(docs, "schedoodle");
      if (index === 0 || (index === 1 && n % 7 === 0)) value.timestamp = ODD + n * 1000;
      if (index === 1 && n === 2) value.timestamp = 0;
      return JSON.stringify(value);
    });
    const text = `${rewritten.join("\n")}\n`;
    const target = path.join(home, ".claude/projects/-docs-schedoodle", file);
    mkdirSync(path.dirname(target), { recursive: true });
    writeFileSync(target, text);
    expected[path.basename(file, ".jsonl")] = expectedOf(text);
  });
  return expected;
}

/** The page's text and the rows of its sessions table (each row's cells). */
const shown = () => ({
  text: document.querySelector(".app-view")?.innerText ?? "",
  rows: Array.from(document.querySelectorAll(".sessions-table tbody tr"), (tr) =>
    Array.from(tr.querySelectorAll("td"), (td) => td.textContent),
  ),
  boundary: !!Array.from(document.querySelectorAll("h1")).find((h) => h.textContent === "This view could not be shown"),
});

/** Waits until `ready` (a page expression) holds, then returns what is shown, which holds text and no error panel. */
async function drawn(app, ready, what) {
  await app.waitFor(`return ${ready};`, { timeoutMs: 30000 });
  const state = await app.execute(shown);
  assert.equal(state.boundary, false, `${what}: the error panel`);
  assert.ok(state.text.trim().length > 40, `${what}: ${JSON.stringify(state.text)}`);
  return state;
}

const chartsReady = (grid) => `document.querySelectorAll("${grid} .chart-card").length === 4
  && document.querySelectorAll("${grid} .chart-skeleton").length === 0
  && Array.from(document.querySelectorAll("${grid} svg .chart-plot-series")).some((p) => (p.getAttribute("d") ?? "").includes("V"))`;

/** Every view of the project `id` with `count` sessions: table rows and their Date cells, charts, portfolio. */
async function everyViewDraws(app, id, count) {
  await app.navigate(`${ORIGIN}/sessions?range=all`);
  const sessions = await drawn(app, `document.querySelectorAll(".sessions-table tbody tr").length === ${count}
    && ${chartsReady(".charts-grid")}`, "sessions under All");
  assert.match(sessions.text, /Sessions/);

  await app.navigate(`${ORIGIN}/project/${encodeURIComponent(id)}`);
  await drawn(app, `document.querySelector(".app-view h1")?.textContent === "schedoodle"`, "project");
  await openTab(app, "Sessions");
  const tab = await drawn(app, `document.querySelectorAll(".sessions-table tbody tr").length === ${count}`, "Sessions tab");
  await openTab(app, "Charts");
  await app.execute(() => Array.from(document.querySelectorAll(".range-selector button")).find((b) => b.textContent === "All").click());
  await drawn(app, `document.querySelector(".range-selector [aria-pressed='true']")?.textContent === "All"
    && ${chartsReady(".charts-tab")}`, "Charts tab under All");

  await app.navigate(`${ORIGIN}/`);
  const portfolio = await drawn(app, `document.querySelectorAll("article.project-card").length === 1`, "portfolio");
  assert.match(portfolio.text, /schedoodle/);
  return { sessions: sessions.rows, tab: tab.rows };
}

test("a home whose logs hold times no date can show: the times are refused, the rest indexed, every view drawn", needsRealdata(), async () => {
  let expected;
  await withApp(
    async (app) => {
      await runWithProgress(app, "scan_projects");
      await runWithProgress(app, "index_sessions");
      const id = (await app.invoke("get_portfolio")).ok.projects.find((p) => p.name === "schedoodle")?.id;
      assert.ok(id);
      const stored = (await app.invoke("list_global_sessions", { filters: {}, pageSize: 200 })).ok.rows;
      const bySession = Object.fromEntries(
        stored.map((r) => [r.id.replace(/^claude:/, ""), { messageCount: r.messageCount, startedAt: r.startedAt, endedAt: r.endedAt }]),
      );
      assert.deepEqual(bySession, expected);
      assert.ok(stored.every((r) => r.projectId === id));
      // The first log kept no time at all, the second its real ones.
      const [allOdd, someOdd] = claudeLogs().map((f) => expected[path.basename(f, ".jsonl")]);
      assert.equal(allOdd.startedAt, null);
      assert.ok(someOdd.startedAt > Date.UTC(2025, 0, 1) && someOdd.endedAt < Date.UTC(2026, 0, 1), JSON.stringify(someOdd));

      const { sessions, tab } = await everyViewDraws(app, id, 3);
      // The session without times reads "Unknown" in its Date column (the first), the others their dates.
      for (const rows of [sessions, tab]) {
        assert.equal(rows.filter((cells) => cells[0] === "Unknown").length, 1, JSON.stringify(rows));
        assert.ok(rows.every((cells) => cells[0] === "Unknown" || /\d/.test(cells[0])), JSON.stringify(rows));
      }
    },
    {
      setup: (home) => {
        expected = layOutOddLogs(home);
      },
      timeoutMs: 90000,
    },
  );
});

test("an older cache holding sessions started at 9e15 ms and at 0 shows their start as Unknown and draws every view", needsRealdata(), async () => {
  await withApp(
    async (app) => {
      await runWithProgress(app, "scan_projects");
      const id = (await app.invoke("get_portfolio")).ok.projects.find((p) => p.name === "schedoodle")?.id;
      assert.ok(id);
      const { cachePath } = (await app.invoke("get_boot_status")).ok;
      const now = Math.floor(Date.now() / 1000);
      // As an earlier version stored them: the start, end and local calendar fields the app derives from them.
      const row = (n, start, end) => `('claude:old-${n}', 'claude', '/old/${n}.jsonl', 'old-${n}', '${id}', '/old',
        ${start}, ${end}, ${end} - ${start}, 4, 100, 10, 'old-model', 'cwd', ${now}, ${now})`;
      execFileSync("sqlite3", ["-cmd", ".timeout 5000", cachePath, `
        INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at,
          duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at)
        VALUES ${row(1, ODD, ODD + 60000)}, ${row(2, 0, 1756860439293)}, ${row(3, 1756860439293, 1756864039293)};
        UPDATE sessions SET local_day = date(started_at / 1000, 'unixepoch', 'localtime'),
          local_hour = CAST(strftime('%H', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER),
          local_wday = CAST(strftime('%w', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER)
          WHERE started_at IS NOT NULL AND local_day IS NULL;`]);

      const { sessions, tab } = await everyViewDraws(app, id, 3);
      for (const rows of [sessions, tab]) {
        const dates = rows.map((cells) => cells[0]);
        assert.equal(dates.filter((d) => d === "Unknown").length, 1, JSON.stringify(rows));
        assert.ok(dates.some((d) => /1970|1969/.test(d)), JSON.stringify(rows));
      }
    },
    {
      setup: (home) => {
        cpSync(path.join(REALDATA, "planning", "schedoodle"), path.join(home, "Documents", "schedoodle"), { recursive: true });
      },
      timeoutMs: 90000,
    },
  );
});
