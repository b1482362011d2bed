// Dashboard reads through the real window against the headless figures of the same reads: queries_bench runs first
// (it seeds its own large cache and prints the median of each command called directly), then the app starts over the
// same seeded cache (seed_cache: 200 projects, 100,000 sessions over two years) and the page invokes get_portfolio and
// the chart filters the session totals cannot answer, each 30 times, timed in the page from the call to the parsed
// answer, once the view has stopped painting after its scan. Each case prints the median stage breakdown of its calls
// (bench/call_trace.mjs; VESK_TRACE_OUT=<prefix> keeps the raw marks). get_boot_status shows the fixed cost of a call.
// Targets: get_portfolio under 10 ms, the filtered charts under 40 ms.
// Run from the project root after a build with -DVESK_AUTOMATION=ON:  xvfb-run -a node bench/queries_window_bench.mjs
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";

import { APP, withApp } from "../tests/e2e/harness.mjs";
import { printCallBreakdown, startTrace, takeTrace, waitForQuietView } from "./call_trace.mjs";

const BENCH = path.join(path.dirname(APP), "bench");
const CALLS = 30;
const DAY_MS = 86_400_000;
const SPAN_MS = 730 * DAY_MS;

const headless = execFileSync(path.join(BENCH, "queries_bench"), { encoding: "utf8", maxBuffer: 1 << 24 });
const headlessMedian = (name) => {
  const line = headless.split("\n").find((l) => l.startsWith(name));
  return Number(line?.match(/median\s+([0-9.]+) ms/)?.[1] ?? NaN);
};

function setup(home) {
  // The harness keeps the data folder beside HOME.
  const cache = path.join(home, "..", "data", "com.tolvane.vesk-dashboard", "cache.db");
  execFileSync(path.join(BENCH, "seed_cache"), [cache], { encoding: "utf8" });
}

// One command `calls` times from the page: each call's time from the invoke to its answer.
function timeCalls(name, args, calls, done) {
  const times = [];
  const next = () => {
    if (times.length === calls) return done({ times });
    const start = performance.now();
    window.vesk.invoke(name, args).then(
      () => {
        times.push(performance.now() - start);
        next();
      },
      (e) => done({ e: String(e?.message ?? e) }),
    );
  };
  next();
}

const now = Date.now();
const cases = [
  ["get_boot_status", "get_boot_status", {}],
  ["get_portfolio", "get_portfolio", {}],
  [
    "get_global_chart_data startedBefore (90%)",
    "get_global_chart_data",
    { filters: { startedBefore: now - SPAN_MS / 10 } },
  ],
  ["get_global_chart_data durationMinMs 1 h (50%)", "get_global_chart_data", { filters: { durationMinMs: 3_600_000 } }],
  ["get_global_chart_data tokensMin 1 M (~50%)", "get_global_chart_data", { filters: { tokensMin: 1_000_000 } }],
];

await withApp(
  async (app) => {
    await app.waitFor(() => /^Scan (complete|failed)/.test(document.querySelector("[data-panel='scan'] h2")?.textContent ?? ""), {
      timeoutMs: 60000,
    });
    // The portfolio draws its charts after the scan; calls made meanwhile wait for the page's frames.
    if (!(await waitForQuietView(app))) console.log("(the view kept painting; the figures include waits for its frames)");
    console.log("\n== through the window (same seeded cache), median and 90th percentile of 30 calls");
    for (const [label, name, args] of cases) {
      await startTrace(app);
      const run = await app.executeAsync(timeCalls, name, args, CALLS);
      const trace = await takeTrace(app);
      if (process.env.VESK_TRACE_OUT) {
        writeFileSync(`${process.env.VESK_TRACE_OUT}-${cases.findIndex((c) => c[0] === label)}.json`, JSON.stringify(trace));
      }
      if (run.e) throw new Error(`${name}: ${run.e}`);
      const sorted = run.times.sort((a, b) => a - b);
      const median = sorted[Math.floor(sorted.length / 2)];
      const p90 = sorted[Math.floor(sorted.length * 0.9)];
      console.log(
        `${label.padEnd(48)} median ${median.toFixed(1).padStart(6)} ms  p90 ${p90.toFixed(1).padStart(6)} ms` +
          `  (headless median ${headlessMedian(label).toFixed(2)} ms)`,
      );
      printCallBreakdown(trace);
    }
  },
  { setup, timeoutMs: 300000 },
);
