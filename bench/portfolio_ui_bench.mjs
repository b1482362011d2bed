// Front-end benchmark of the portfolio in the real window: seeds the large cache (seed_cache: 200 projects,
// 100,000 sessions over two years) into the app's data folder, writes 3,000 one-line session logs, opens "/"
// through the WebDriver harness and prints the page's own User Timing figures: from the portfolio's arrival to
// its grid in the document and to the next painted frame, the heatmap's draw, and the main-thread time of the
// 3,000 index progress messages (folding plus drawing). Targets: grid under 100 ms, heatmap under 10 ms, the
// messages under 100 ms. Under Xvfb the painted-frame figure mostly shows the compositor's frame wait.
// Run from the project root after a build with -DVESK_AUTOMATION=ON:  xvfb-run -a node bench/portfolio_ui_bench.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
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
  },
  { setup, timeoutMs: 120000 },
);
