// Front-end benchmark of the portfolio in the real window: seeds the large cache (seed_cache: 200 projects,
// 100,000 sessions over two years) into the app's data folder, writes 3,000 one-line session logs, opens "/"
// through the WebDriver harness and prints the page's own User Timing figures: from the portfolio's arrival to
// its grid in the document and to the next painted frame, the heatmap's draw, and the main-thread time of the
// 3,000 index progress messages (folding plus drawing), the page's navigation to its 200 cards painted (the page's
// scripts loaded and run, its data read and drawn), the web process's resident memory with only the portfolio open,
// and a baseline (one attribute set to its painted frame). Targets: grid under 100 ms, heatmap under 10 ms, the
// messages under 100 ms, navigation to the painted cards under 200 ms. Under Xvfb the painted-frame figure mostly
// shows the compositor's frame wait.
// Run from the project root after a build with -DVESK_AUTOMATION=ON:  xvfb-run -a node bench/portfolio_ui_bench.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { APP, withApp } from "../tests/e2e/harness.mjs";

const SEED = process.env.VESK_SEED || path.join(path.dirname(APP), "bench", "seed_cache");
const LOGS = 3000;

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
// The first of a measure's ends, in ms since the page's navigation started.
const firstEnd = (name) => {
  const entry = performance.getEntriesByName(name, "measure")[0];
  return entry ? entry.startTime + entry.duration : null;
};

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

await withApp(
  async (app) => {
    await app.waitFor(() => performance.getEntriesByName("vesk:portfolio-grid", "measure").length > 0, {
      timeoutMs: 60000,
    });
    await app.waitFor(() => document.querySelector("[data-panel='scan'] h2")?.textContent === "Scan complete", {
      timeoutMs: 60000,
    });
    const cards = await app.execute(() => document.querySelectorAll("article.project-card").length);
    const grid = await app.execute(measures, "vesk:portfolio-grid");
    const commit = await app.execute(measures, "vesk:portfolio-grid-commit");
    const heatmap = await app.execute(measures, "vesk:heatmap-draw");
    const navigation = await app.execute(firstEnd, "vesk:portfolio-grid");
    const rss = webProcessRssKib(app.home);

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

    const ms = (v) => `${v.toFixed(1)} ms`;
    console.log(`cards drawn: ${cards}`);
    console.log(`portfolio data → grid in the document: ${commit.map(ms).join(", ")} (target < 100 ms)`);
    console.log(`portfolio data → next painted frame: ${grid.map(ms).join(", ")} (includes the compositor's frame wait)`);
    console.log(`heatmap draw: ${heatmap.map(ms).join(", ")} (target < 10 ms)`);
    console.log(`index progress, main thread: ${ms(index[0])} for ${files} (target < 100 ms for ${LOGS} messages)`);
    console.log(`navigation → ${cards} cards painted: ${ms(navigation)} (target < 200 ms)`);
    console.log(`web process resident memory with the portfolio open: ${(rss / 1024).toFixed(0)} MiB`);
    const baseline = [];
    for (let run = 0; run < 7; run += 1) {
      baseline.push(await app.executeAsync((n, done) => {
        const at = performance.now();
        document.body.setAttribute(`data-bench-${n}`, "");
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - at), 0));
      }, run));
    }
    baseline.sort((a, b) => a - b);
    console.log(`baseline: a one-attribute change to its painted frame median ${ms(baseline[3])}; load average ` +
      `${os.loadavg().map((v) => v.toFixed(2)).join(" ")} on ${os.cpus().length} cores`);
  },
  { setup, timeoutMs: 120000 },
);
