// The sessions view in the real window over a cache that holds real logs and a few hundred seeded sessions:
// the real planning folders of schedoodle and BS2BG are scanned from ~/Documents, the real Claude Code and Codex
// logs (their `cwd` pointed into those projects) are indexed by the app, and 320 more sessions of both sources,
// some attributed to no project, are written into the cache with the sqlite3 tool. The road: filter by source and
// project, chips, sort, page forward, back through the history, reload a filtered URL, the four charts drawn,
// screenshots in both themes at two window sizes with no axis label overlapping another or leaving its chart, a
// one-day range that keeps a session started in that day's last millisecond, a week with three empty days drawn as
// seven day slots, and a project that keeps its colour (and its legend chip the same) when the filter changes. A
// second test starts a cache rebuild and an index run in eight timings over 154 projects and eight real logs: every
// session stays listed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { chartLabelProblems } from "./chart-labels.mjs";
import {
  APP,
  assertNotBlank,
  click,
  copyRealLogs,
  needsRealdata,
  ORIGIN,
  REALDATA,
  resizeWindow,
  runWithProgress,
  withApp,
} from "./harness.mjs";

const realdata = REALDATA;
const shotsDir = path.join(path.dirname(APP), "screenshots");
const DAY = 86_400_000;

// A count as a cell shows it: its digits, grouped by thousands (by whatever separator the locale uses).
const readsAs = (text, n) => text.replace(/\D/g, "") === String(n) && (n < 1000 || /\d\D\d{3}$/.test(text));

function layOut(home) {
  const docs = path.join(home, "Documents");
  for (const name of ["schedoodle", "BS2BG"]) {
    cpSync(path.join(realdata, "planning", name), path.join(docs, name), { recursive: true });
  }
  // Only the log of one pseudonymised folder belongs to BS2BG; the others name folders no project holds.
  copyRealLogs(home, "/redacted/path/fa3f7eaace");
}

// 320 sessions over the last 60 days: both sources, the two projects and 40 unmatched, written in one statement.
function seedSessions(cachePath, ids) {
  const now = Date.now();
  const sql = `
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 319)
    INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at,
      duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at)
    SELECT 'seed-' || i, CASE WHEN i % 3 = 0 THEN 'codex' ELSE 'claude' END, '/seeded/' || i || '.jsonl',
      'seed-' || i, CASE WHEN i % 8 = 0 THEN NULL WHEN i % 2 = 0 THEN '${ids[0]}' ELSE '${ids[1]}' END,
      '/seeded', ${now} - (i * 4513 % 60) * ${DAY} - (i * 7919 % ${DAY}), NULL, (i * 37 % 180) * 60000,
      i % 40, (i * 7331) % 900000, (i * 131) % 20000, 'seed-model',
      CASE WHEN i % 8 = 0 THEN 'unmatched' ELSE 'cwd' END, ${Math.floor(now / 1000)}, ${Math.floor(now / 1000)}
    FROM n;
    -- The app stores each session's local calendar fields beside its start; the charts read them.
    UPDATE sessions SET local_day = date(started_at / 1000, 'unixepoch', 'localtime'),
      local_hour = CAST(strftime('%H', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER),
      local_wday = CAST(strftime('%w', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER)
      WHERE started_at IS NOT NULL AND local_day IS NULL;`;
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", cachePath, sql]);
}



// Picks an option of a select. A click can land while the page is still busy with the previous change, so the
// select is opened and the option clicked again until the trigger shows the pick (at most four tries, each waiting
// generously for the page).
async function pick(app, selectLabel, option) {
  const trigger = `[role='combobox'][aria-label='${selectLabel}']`;
  const shown = `return document.querySelector(${JSON.stringify(trigger)})?.textContent === ${JSON.stringify(option)}
    && !document.querySelector("[role='listbox']");`;
  for (let attempt = 1; ; attempt += 1) {
    try {
      if (!(await app.execute(() => !!document.querySelector("[role='listbox']")))) await click(app, trigger);
      await app.waitFor(`const found = Array.from(document.querySelectorAll("[role='option']"))
          .find((o) => o.textContent === ${JSON.stringify(option)});
        if (found) found.setAttribute("data-e2e-pick", "1");
        return !!found;`, { timeoutMs: 10000 });
      await click(app, "[data-e2e-pick='1']");
      await app.waitFor(shown, { timeoutMs: 10000 });
      return;
    } catch (error) {
      if (attempt >= 4) throw error;
    }
  }
}

const tableState = () => ({
  sort: Array.from(document.querySelectorAll(".sessions-table th"), (th) => th.getAttribute("aria-sort")),
  search: location.search,
  header: document.querySelector(".global-sessions-page .app-header p")?.textContent,
  paging: document.querySelector(".pagination-row span")?.textContent,
  chips: Array.from(document.querySelectorAll(".filter-chip > span:first-child"), (c) => c.textContent),
  rows: Array.from(document.querySelectorAll(".sessions-table tbody tr"), (tr) =>
    Array.from(tr.querySelectorAll("td"), (td) => td.textContent),
  ),
});

// Waits until the view shows a table for the state that `predicate` (run in the page on the table state) accepts.
// The router renders a new URL a moment after it changed, and a new query key shows a placeholder first, so the
// check is on what is drawn: the chips, paging text or sort mark of the new state together with a table.
async function tableAfter(app, predicate) {
  await app.waitFor(
    `return !!document.querySelector(".sessions-table") && (${predicate.toString()})((${tableState.toString()})());`,
    { timeoutMs: 30000 },
  );
  return await app.execute(tableState);
}

// Each chart card's title and how many of its series paths hold bars: every bar, a filled shape or (narrower than a
// pixel) a stroked segment, rises with a "V".
const chartsDrawn = () =>
  Array.from(document.querySelectorAll(".charts-grid .chart-card"), (card) => ({
    title: card.querySelector("h2")?.textContent,
    bars: Array.from(card.querySelectorAll("svg .chart-plot-series"), (p) => p.getAttribute("d") ?? "")
      .filter((d) => d.includes("V")).length,
  }));


test("the sessions view filters, sorts, pages, survives history moves and reloads, and draws its charts", needsRealdata(), async () => {
  await withApp(
    async (app) => {
      await runWithProgress(app, "scan_projects");
      await runWithProgress(app, "index_sessions");
      const portfolio = (await app.invoke("get_portfolio")).ok;
      const byName = Object.fromEntries(portfolio.projects.map((p) => [p.name, p.id]));
      assert.deepEqual(Object.keys(byName).sort(), ["BS2BG", "schedoodle"]);
      const real = (await app.invoke("list_global_sessions", { filters: {}, pageSize: 200 })).ok;
      // Three Claude Code logs in schedoodle and one Codex log in BS2BG; the other Codex logs match no project.
      assert.deepEqual(
        real.rows.map((r) => [r.source, r.projectName]).sort(),
        [["claude", "schedoodle"], ["claude", "schedoodle"], ["claude", "schedoodle"], ["codex", "BS2BG"]],
      );
      const boot = (await app.invoke("get_boot_status")).ok;
      seedSessions(boot.cachePath, [byName.schedoodle, byName.BS2BG]);
      const total = real.total + 320;

      // The shell answers the route with the page; the URL carries the filters.
      await app.navigate(`${ORIGIN}/sessions?range=all&source=claude&project=${encodeURIComponent(byName.schedoodle)}`);
      let state = await tableAfter(app, (t) => t.chips.length === 2);
      const claudeSchedoodle = (
        await app.invoke("list_global_sessions", { filters: { source: "claude", projectId: byName.schedoodle } })
      ).ok.total;
      assert.equal(state.header, `${claudeSchedoodle} sessions`);
      assert.deepEqual(state.chips, ["Source: Claude", "Project: schedoodle"]);
      assert.ok(state.rows.every((cells) => cells[1] === "Claude" && cells[6] === "schedoodle"), JSON.stringify(state.rows));
      // The real sessions of 2025 are among them, with their real token counts (grouped in the page's locale).
      for (const { tokensIn } of real.rows.filter((r) => r.source === "claude")) {
        assert.ok(state.rows.some((cells) => readsAs(cells[4], tokensIn)), String(tokensIn));
      }

      // Sort by input tokens: descending first.
      await click(app, "th:nth-child(5) button");
      state = await tableAfter(app, (t) => t.sort[4] === "descending");
      const tokensIn = state.rows.map((cells) => Number(cells[4].replace(/\D/g, "")));
      assert.deepEqual(tokensIn, [...tokensIn].sort((a, b) => b - a));

      // Filter by source through the select: Codex, all projects.
      await pick(app, "Source", "Codex");
      await pick(app, "Project", "All");
      state = await tableAfter(app, (t) => t.chips.join() === "Source: Codex");
      assert.deepEqual(state.chips, ["Source: Codex"]);
      assert.ok(state.rows.every((cells) => cells[1] === "Codex"));
      assert.ok(state.rows.some((cells) => cells[6] === "Unmatched"));

      // Remove the chip: every session, more than one page.
      await click(app, "[aria-label='Remove source filter']");
      state = await tableAfter(app, (t) => t.chips.length === 0);
      assert.equal(state.header, `${total} sessions`);
      assert.equal(state.rows.length, 100);
      assert.equal(state.paging, `Page 1 of ${Math.ceil(total / 100)}`);
      const firstPage = state.rows;

      await click(app, "[aria-label='Next page']");
      state = await tableAfter(app, (t) => t.paging.startsWith("Page 2 "));
      assert.equal(state.paging, `Page 2 of ${Math.ceil(total / 100)}`);
      assert.notDeepEqual(state.rows, firstPage);

      // Back through the history: page 1, then the Codex filter again.
      await app.execute(() => history.back());
      state = await tableAfter(app, (t) => t.paging.startsWith("Page 1 "));
      assert.deepEqual(state.rows, firstPage);
      await app.execute(() => history.back());
      state = await tableAfter(app, (t) => t.chips.join() === "Source: Codex");
      assert.deepEqual(state.chips, ["Source: Codex"]);

      // A reload of a filtered URL restores the same view.
      const filtered = await app.url();
      await app.navigate(filtered);
      state = await tableAfter(app, (t) => t.chips.length === 1);
      assert.deepEqual(state.chips, ["Source: Codex"]);
      assert.ok(state.rows.every((cells) => cells[1] === "Codex"));

      // The four charts draw bars.
      await app.navigate(`${ORIGIN}/sessions?range=all`);
      await app.waitFor(`const charts = (${chartsDrawn.toString()})();
        return charts.length === 4 && charts.every((c) => c.bars > 0);`, { timeoutMs: 30000 });
      const charts = await app.execute(chartsDrawn);
      assert.deepEqual(charts.map((c) => c.title), ["Sessions by source", "Tokens by project", "Time of day", "Day of week"]);
      for (const chart of charts) assert.ok(chart.bars > 0, JSON.stringify(charts));

      // Screenshots, light and dark, at two window sizes.
      mkdirSync(shotsDir, { recursive: true });
      for (const theme of ["Light", "Dark"]) {
        await app.execute((label) => {
          Array.from(document.querySelectorAll("[aria-label='Theme mode'] button")).find((b) => b.textContent === label).click();
        }, theme);
        for (const [width, height] of [[1100, 760], [800, 560]]) {
          await resizeWindow(app, width, height);
          const { labels, problems } = await app.waitFor(chartLabelProblems);
          const file = path.join(shotsDir, `sessions-${theme.toLowerCase()}-${width}x${height}.png`);
          assertNotBlank(await app.screenshot(file), file);
          assert.deepEqual(problems, [], `${width}x${height}`);
          // Four charts, each with value labels and at least one category label.
          assert.ok(labels >= 4 * 3, `${labels} labels at ${width}x${height}`);
        }
      }

      // A one-day range keeps the session that started in that day's last local millisecond and not the one that
      // started as the next day began (the backend keeps starts strictly before the bound it gets).
      const edge = await app.execute(() => {
        const day = new Date();
        day.setDate(day.getDate() - 100);
        const pad = (n) => String(n).padStart(2, "0");
        const text = `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
        const next = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1).getTime();
        return { text, next };
      });
      execFileSync("sqlite3", ["-cmd", ".timeout 5000", boot.cachePath, `
        INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at,
          duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at)
        VALUES ('edge-last', 'claude', '/seeded/edge-last.jsonl', 'edge-last', NULL, '/seeded', ${edge.next - 1}, NULL,
                60000, 1, 4242424, 1, 'seed-model', 'unmatched', 0, 0),
               ('edge-next', 'claude', '/seeded/edge-next.jsonl', 'edge-next', NULL, '/seeded', ${edge.next}, NULL,
                60000, 1, 5353535, 1, 'seed-model', 'unmatched', 0, 0);
        UPDATE sessions SET local_day = date(started_at / 1000, 'unixepoch', 'localtime'),
          local_hour = CAST(strftime('%H', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER),
          local_wday = CAST(strftime('%w', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER)
          WHERE id IN ('edge-last', 'edge-next');`]);
      await app.navigate(`${ORIGIN}/sessions?range=custom&from=${edge.text}&to=${edge.text}`);
      state = await tableAfter(app, (t) => t.search.includes("range=custom") && t.rows.length > 0);
      const edgeTokens = state.rows.map((cells) => cells[4]);
      assert.ok(edgeTokens.some((text) => readsAs(text, 4242424)), JSON.stringify(state.rows));
      assert.ok(!edgeTokens.some((text) => text.replace(/\D/g, "") === "5353535"), JSON.stringify(state.rows));

      // A week long ago with sessions on four of its seven days (noon, local): the per-day charts draw seven day
      // slots, each bar at its own day's slot, the three empty days between them.
      const week = await app.execute(() => {
        const pad = (n) => String(n).padStart(2, "0");
        const day = (offset) => new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate() - 1000 + offset, 12);
        const text = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
        return { first: text(day(0)), last: text(day(6)), starts: [0, 2, 5, 6].map((offset) => day(offset).getTime()) };
      });
      execFileSync("sqlite3", ["-cmd", ".timeout 5000", boot.cachePath, `
        INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at,
          duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at)
        VALUES ${week.starts.map((start, i) => `('week-${i}', 'claude', '/seeded/week-${i}.jsonl', 'week-${i}', NULL,
          '/seeded', ${start}, NULL, 60000, 1, 1000, 1, 'seed-model', 'unmatched', 0, 0)`).join(", ")};
        UPDATE sessions SET local_day = date(started_at / 1000, 'unixepoch', 'localtime'),
          local_hour = CAST(strftime('%H', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER),
          local_wday = CAST(strftime('%w', started_at / 1000, 'unixepoch', 'localtime') AS INTEGER)
          WHERE id LIKE 'week-%';`]);
      await app.navigate(`${ORIGIN}/sessions?range=custom&from=${week.first}&to=${week.last}`);
      const slots = await app.waitFor(() => {
        const plot = document.querySelector("[aria-label='Sessions by source plot']");
        const bars = plot?.querySelector("[data-series='claude']")?.getAttribute("d") ?? "";
        const lefts = Array.from(bars.matchAll(/M([\d.]+),/g), (m) => Number(m[1]));
        if (lefts.length !== 4) return null;
        const step = (lefts[3] - lefts[0]) / 6;
        return {
          summary: document.getElementById(plot.getAttribute("aria-describedby"))?.textContent,
          slots: lefts.map((x) => Math.round((x - lefts[0]) / step)),
        };
      }, { timeoutMs: 30000 });
      assert.ok(slots.summary.startsWith(`Sessions by source: 7 entries from ${week.first} to ${week.last}.`), slots.summary);
      assert.deepEqual(slots.slots, [0, 2, 5, 6]);

      // BS2BG keeps its colour when the project filter leaves it alone in the tokens chart (it was second behind
      // schedoodle, whose sessions came first); its legend chip carries the colour its bars are drawn in.
      const projectColour = (name) => {
        const card = document.querySelector("[aria-label='Tokens by project chart']");
        const chips = Array.from(card?.querySelectorAll(".chart-legend-chip") ?? []);
        const at = chips.findIndex((chip) => chip.textContent === name);
        const bars = card?.querySelectorAll(".chart-plot-series")[at];
        if (at < 0 || !bars) return null;
        const drawn = getComputedStyle(bars);
        const swatch = chips[at].querySelector(".chart-legend-swatch");
        return { chip: swatch ? getComputedStyle(swatch).backgroundColor : null,
          bars: drawn.fill === "none" ? drawn.stroke : drawn.fill, shown: chips.map((chip) => chip.textContent) };
      };
      await app.navigate(`${ORIGIN}/sessions?range=all`);
      const colourOf = `return (${projectColour.toString()})("BS2BG");`;
      const alongside = await app.waitFor(colourOf, { timeoutMs: 30000 });
      await app.navigate(`${ORIGIN}/sessions?range=all&project=${encodeURIComponent(byName.BS2BG)}`);
      const alone = await app.waitFor(colourOf, { timeoutMs: 30000 });
      assert.deepEqual(alongside.shown, ["schedoodle", "BS2BG", "Other"]);
      assert.deepEqual(alone.shown, ["BS2BG"]);
      assert.equal(alongside.chip, alongside.bars);
      assert.equal(alone.chip, alongside.chip);
      assert.equal(alone.bars, alongside.bars);
    },
    { setup: layOut, timeoutMs: 60000 },
  );
});

// Every real log in a project: the Claude Code logs in schedoodle, the Codex logs (each its own pseudonymised
// folder) below BS2BG; beside the four real projects 150 copies of schedoodle, so that a rebuild takes a while.
function layOutAllAttributed(home) {
  const docs = path.join(home, "Documents");
  for (const name of readdirSync(path.join(realdata, "planning"))) {
    cpSync(path.join(realdata, "planning", name), path.join(docs, name), { recursive: true });
  }
  for (let i = 0; i < 150; i += 1) {
    cpSync(path.join(realdata, "planning", "schedoodle"), path.join(docs, "copies", `copy-${String(i).padStart(3, "0")}`),
      { recursive: true });
  }
  // Every pseudonymised folder below BS2BG.
  copyRealLogs(home, "/redacted/path");
}

// "Rebuild" and "Index Sessions" as the page calls them, the second started `delay` ms after the first: both answers,
// and when each call was made and answered (ms after the first was made).
function rebuildAndIndex(first, delay) {
  const second = first === "rebuild_cache" ? "index_sessions" : "rebuild_cache";
  return async (app) =>
    await app.executeAsync((names, wait, done) => {
      const start = performance.now();
      const call = (name) =>
        window.vesk.invoke(name, { onEvent: window.vesk.channel(() => {}) }).then(
          () => ({ answer: "ok", at: performance.now() - start }),
          (e) => ({ answer: `${name}: ${e?.message ?? JSON.stringify(e)}`, at: performance.now() - start }),
        );
      const one = call(names[0]);
      setTimeout(() => {
        const secondAt = performance.now() - start;
        Promise.all([one, call(names[1])]).then(([a, b]) =>
          done({ answers: [a.answer, b.answer], secondAt, firstDone: a.at, secondDone: b.at }),
        );
      }, wait);
    }, [first, second], delay);
}

test("a rebuild and an index run started in eight timings, in either order, leave every session listed", needsRealdata(), async () => {
  await withApp(
    async (app) => {
      await runWithProgress(app, "scan_projects");
      await runWithProgress(app, "index_sessions");
      const listed = async () =>
        (await app.invoke("list_global_sessions", { filters: {}, pageSize: 200 })).ok.rows
          .map((r) => `${r.source}:${r.projectName}`)
          .sort();
      const all = await listed();
      assert.deepEqual(all, [...Array(3).fill("claude:schedoodle"), ...Array(5).fill("codex:BS2BG")]);

      // A rebuild here takes most of a second; an index run over an emptied index some tens of milliseconds.
      const timings = [
        ["rebuild_cache", 0], ["rebuild_cache", 20], ["rebuild_cache", 40], ["rebuild_cache", 60],
        ["rebuild_cache", 90], ["rebuild_cache", 120], ["index_sessions", 0], ["index_sessions", 5],
      ];
      for (const [first, delay] of timings) {
        if (first === "index_sessions") await app.invoke("clear_session_index");
        const run = await rebuildAndIndex(first, delay)(app);
        const what = `${first} first, the other ${delay} ms later: ${JSON.stringify(run)}`;
        assert.deepEqual(run.answers, ["ok", "ok"], what);
        assert.deepEqual(await listed(), all, what);
      }
    },
    { setup: layOutAllAttributed, timeoutMs: 120000 },
  );
});
