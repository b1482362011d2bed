// Front-end benchmark of the portfolio in the real window: seeds the large cache (seed_cache: 200 projects,
// 100,000 sessions over two years) into the app's data folder, writes 3,000 one-line session logs, opens "/"
// through the WebDriver harness and prints the page's own User Timing figures:
//   - opening the window at "/" (the page loaded again, seven times): from the navigation to its 200 cards painted,
//     split into the page's scripts loaded and run, on to the portfolio's answer (the first render, the request,
//     bridge and backend), the answer to the cards in the document (React) and on to the painted frame;
//   - moving to the portfolio inside the page (a click on "Portfolio" in the navigation from the settings view,
//     seven times): from the click to the 200 cards painted, split the same way after the click;
//   - the portfolio's arrival to its grid in the document and to the next painted frame, the heatmap's draw, the
//     main-thread time of the 3,000 index progress messages (folding plus drawing), the DOM elements of the page,
//     the web process's resident memory with only the portfolio open, and a baseline (one attribute set to its
//     painted frame) so that a loaded machine can be told apart.
// Targets: navigation to the painted cards under 200 ms, grid under 100 ms, heatmap under 10 ms, messages under
// 100 ms. Under Xvfb the painted-frame figure includes the compositor's frame wait.
// Run from the project root after a build with -DVESK_AUTOMATION=ON:  xvfb-run -a node bench/portfolio_ui_bench.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { APP, click, withApp } from "../tests/e2e/harness.mjs";
import { baselineFrames, median, sleep } from "./baseline_frame.mjs";

const SEED = process.env.VESK_SEED || path.join(path.dirname(APP), "bench", "seed_cache");
const LOGS = 3000;
const RUNS = 11;
const CARDS = 200;

function setup(home) {
  // The harness keeps the data folder beside HOME.
  const cache = path.join(home, "..", "data", "com.tolvane.vesk-dashboard", "cache.db");
  process.stdout.write(execFileSync(SEED, [cache], { encoding: "utf8" }));
  const dir = path.join(home, ".claude", "projects", "-home-dev-work-project-0");
  mkdirSync(dir, { recursive: true });
  const at = new Date(Date.now() - 60000).toISOString();
  for (let i = 0; i < LOGS; i += 1) {
    const line = { type: "user", sessionId: `bench-${i}`, cwd: "/home/dev/work/project-0", timestamp: at, message: { role: "user", content: "hi" } };
    writeFileSync(path.join(dir, `bench-${i}.jsonl`), `${JSON.stringify(line)}\n`);
  }
}

const measures = (name) => performance.getEntriesByName(name, "measure").map((m) => m.duration);

// The web process of this app: the WebKitWebProcess whose HOME is the app's temporary home.
function webProcessRssKib(home) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("WebKitWebProcess")) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) continue;
      const line = readFileSync(`/proc/${pid}/status`, "latin1").split("\n").find((l) => l.startsWith("VmRSS:"));
      return Number(line.split(/\s+/)[1]);
    } catch {
      // gone or not ours
    }
  }
  return NaN;
}

// In the page: the portfolio's marks after `since` (ms since the navigation started) once its cards are painted
// and the scan it started on opening has finished; null until then. The page keeps only the latest mark of a name.
const PAINTED = `const since = arguments[0];
  const mark = (name) => {
    const entry = performance.getEntriesByName(name, "mark")[0];
    return entry && entry.startTime >= since ? entry.startTime : null;
  };
  const painted = mark("portfolio:cards-painted");
  const cards = document.querySelectorAll("article.project-card:not(.project-card-placeholder)").length;
  if (painted === null || cards !== ${CARDS}) return null;
  if (document.querySelector("[data-panel='scan'] h2")?.textContent !== "Scan complete") return null;
  const nav = performance.getEntriesByType("navigation")[0];
  // The first drawing of fetched data: from its arrival to the grid in the document (the later answer of the
  // refetch after the scan replaces the latest data marks, but brings equal data and draws nothing).
  const drawn = performance.getEntriesByName("vesk:portfolio-grid-commit", "measure").find((m) => m.startTime >= since);
  return { painted, cards, commit: mark("portfolio:cards-painted-commit"), data: drawn ? drawn.startTime : null,
           scripts: nav ? nav.domContentLoadedEventEnd : null };`;

async function waitForCards(app, since) {
  const until = Date.now() + 60000;
  for (;;) {
    // While the page loads again the driver may refuse a script; try again.
    const figures = await app.execute(PAINTED, since).catch(() => null);
    if (figures) return figures;
    if (Date.now() > until) throw new Error("the portfolio's cards were not painted within 60 s");
    await sleep(20);
  }
}

const ms = (v) => `${v.toFixed(1)} ms`;
const spread = (values) => `median ${ms(median(values))} (${ms(Math.min(...values))}–${ms(Math.max(...values))})`;

await withApp(
  async (app) => {
    await waitForCards(app, 0);
    const grid = await app.execute(measures, "vesk:portfolio-grid");
    const commit = await app.execute(measures, "vesk:portfolio-grid-commit");
    const heatmap = await app.execute(measures, "vesk:heatmap-draw");
    const elements = await app.execute(() => ({
      page: document.getElementsByTagName("*").length,
      card: document.querySelector("article.project-card")?.getElementsByTagName("*").length ?? 0,
    }));
    const rss = webProcessRssKib(app.home);

    // The window opening at "/": the page loaded again, so its scripts run and its data is read afresh.
    const opens = [];
    for (let run = 0; run < RUNS; run += 1) {
      await app.execute(() => location.reload());
      await sleep(200);
      opens.push(await waitForCards(app, 0));
    }

    // Moving to the portfolio inside the page: from the settings view, a click on "Portfolio".
    const moves = [];
    for (let run = 0; run < RUNS; run += 1) {
      await click(app, "nav a.nav-link[href='/settings']");
      await app.waitFor(() => document.querySelector("h1")?.textContent === "Settings", {
        timeoutMs: 30000,
      });
      await sleep(500);
      await app.execute(() => {
        window.__benchClick = null;
        document.addEventListener("click", (event) => (window.__benchClick ??= event.timeStamp), {
          capture: true,
          once: true,
        });
      });
      await click(app, "nav a.nav-link[href='/']");
      const clickedAt = await app.execute(() => window.__benchClick);
      moves.push({ clickedAt, ...(await waitForCards(app, clickedAt)) });
    }

    await app.execute(() =>
      Array.from(document.querySelectorAll(".portfolio-header button"))
        .find((b) => b.textContent === "Index Sessions")
        .click(),
    );
    await app.waitFor(() => performance.getEntriesByName("vesk:index-progress", "measure").length > 0, {
      timeoutMs: 300000,
      intervalMs: 250,
    });
    const index = await app.execute(measures, "vesk:index-progress");
    const files = await app.execute(
      () => document.querySelector("[aria-label='Session indexing totals'] li")?.textContent ?? "",
    );

    console.log(`cards drawn: ${opens[0].cards}; DOM elements: ${elements.page} in the page, ${elements.card} in one card`);
    console.log(`opening the window at "/", navigation → ${CARDS} cards painted: ${spread(opens.map((o) => o.painted))} ` +
      `over ${RUNS} loads (target < 200 ms)`);
    const part = (values) => ms(median(values.filter((v) => Number.isFinite(v))));
    console.log(`  of which: scripts loaded and run ${part(opens.map((o) => o.scripts))}, on to the portfolio's answer ` +
      `(the first render, the request, bridge and backend) ${part(opens.map((o) => o.data - o.scripts))}, the cards in ` +
      `the document ${part(opens.map((o) => o.commit - o.data))}, their painted frame ${part(opens.map((o) => o.painted - o.commit))}`);
    console.log(`"Portfolio" clicked in the navigation → ${CARDS} cards painted: ` +
      `${spread(moves.map((m) => m.painted - m.clickedAt))} over ${RUNS} moves (target < 200 ms)`);
    console.log(`  of which: the cards in the document ${part(moves.map((m) => m.commit - m.clickedAt))} after the ` +
      `click (drawn from the cache while it refetches), their painted frame ${part(moves.map((m) => m.painted - m.commit))}`);
    console.log(`portfolio data → grid in the document (first load): ${commit.map(ms).join(", ")} (target < 100 ms)`);
    console.log(`portfolio data → next painted frame (first load): ${grid.map(ms).join(", ")} (includes the compositor's frame wait)`);
    console.log(`heatmap draw (first load): ${heatmap.map(ms).join(", ")} (target < 10 ms)`);
    console.log(`index progress, main thread: ${ms(index[0])} for ${files} (target < 100 ms for ${LOGS} messages)`);
    console.log(`web process resident memory with the portfolio open: ${(rss / 1024).toFixed(0)} MiB`);
    const baseline = await baselineFrames(app, RUNS);
    console.log(`baseline: a one-attribute change to its painted frame median ${ms(median(baseline))}; load average ` +
      `${os.loadavg().map((v) => v.toFixed(2)).join(" ")} on ${os.cpus().length} cores`);
  },
  { setup, timeoutMs: 120000 },
);
