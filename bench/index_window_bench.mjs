// Session indexing through the real window against the headless figure of the same run: index_bench writes its
// corpus (default 1.2 GiB, 3,000 logs) into the app's HOME and indexes it headless first; then the page invokes
// index_sessions with a progress channel, once on the fresh cache and once more unchanged, timed in the page from
// the call to its answer (the unchanged one VESK_RERUNS times, default 5). Targets: the first index within 0.5 s,
// the unchanged re-run under 50 ms. Also prints how many progress messages the page received and in how many
// deliveries they came, and the stage breakdown of each run through the window (bench/call_trace.mjs).
// Run from the project root after a build with -DVESK_AUTOMATION=ON:
//   xvfb-run -a node bench/index_window_bench.mjs [total MiB]
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";

import { APP, withApp } from "../tests/e2e/harness.mjs";
import { printCallBreakdown, printDeliveryBreakdown, startTrace, takeTrace, waitForQuietView } from "./call_trace.mjs";

const INDEX_BENCH = process.env.VESK_INDEX_BENCH || path.join(path.dirname(APP), "bench", "index_bench");
const MIB = process.argv[2] || "1229";

let headless = "";
function setup(home) {
  headless = execFileSync(INDEX_BENCH, [MIB, "--home", home], { encoding: "utf8", maxBuffer: 1 << 20 });
  process.stdout.write(headless);
}

// One index_sessions call from the page: its time from the call to the answer, the messages, and the number of
// separate deliveries (a new task of the page's event loop between two messages counts as a new delivery).
function indexFromPage(done) {
  let messages = 0;
  let deliveries = 0;
  let pending = false;
  let firstAt = 0;
  let lastAt = 0;
  const start = performance.now();
  const onEvent = window.vesk.channel(() => {
    messages += 1;
    lastAt = performance.now() - start;
    if (messages === 1) firstAt = lastAt;
    if (!pending) {
      pending = true;
      deliveries += 1;
      queueMicrotask(() => setTimeout(() => (pending = false), 0));
    }
  });
  window.vesk.invoke("index_sessions", { onEvent }).then(
    (answer) =>
      done({
        ms: performance.now() - start,
        messages,
        deliveries,
        firstAt,
        lastAt,
        files: answer?.files_processed ?? answer?.filesProcessed,
        written: answer?.sessions_persisted ?? answer?.sessionsPersisted,
      }),
    (e) => done({ e }),
  );
}

await withApp(
  async (app) => {
    // The portfolio's own scan on opening ends first, so the index runs alone.
    await app.waitFor(() => /^Scan (complete|failed)/.test(document.querySelector("[data-panel='scan'] h2")?.textContent ?? ""), {
      timeoutMs: 60000,
    }).catch(async (e) => {
      console.log("scan panel:", await app.execute(() => document.body.innerText.slice(0, 400)));
      throw e;
    });
    const invoke = (name, args) =>
      app.executeAsync((n, a, done) => window.vesk.invoke(n, a).then(done, (e) => done({ e })), name, args ?? {});
    const stored = async () =>
      (await invoke("list_global_sessions", { filters: {}, page: 1, pageSize: 1 }))?.total ?? -1;
    const roots = (await invoke("get_watcher_status"))?.roots ?? [];
    console.log(`watcher: ${roots.length} roots, modes ${[...new Set(roots.map((r) => r.mode))].join(", ")}`);
    console.log(`sessions the app stored on its own before the timed runs: ${await stored()}`);
    await new Promise((r) => setTimeout(r, 3000));
    console.log(`... 3 s later: ${await stored()}`);
    // The portfolio draws its charts after the scan; calls made meanwhile wait for the page's frames.
    if (!(await waitForQuietView(app))) console.log("(the view kept painting; the figures include waits for its frames)");
    // Each run is traced: its stages through the window are printed after the figures.
    const traced = async (label) => {
      await startTrace(app);
      const run = await app.executeAsync(indexFromPage);
      const trace = await takeTrace(app);
      if (process.env.VESK_TRACE_OUT) {
        writeFileSync(`${process.env.VESK_TRACE_OUT}-${label.replace(/ /g, "-")}.json`, JSON.stringify(trace));
      }
      if (run.e) throw new Error(`index_sessions (${label}): ${JSON.stringify(run.e)}`);
      return { ...run, trace };
    };
    const first = await traced("first");
    // The unchanged re-run several times (VESK_RERUNS, default 5), as headless: one run is short enough for a busy
    // machine to move it. The first of them is traced.
    const reruns = [];
    for (let i = 0; i < Math.max(1, Number(process.env.VESK_RERUNS || 5)); i += 1) {
      reruns.push(i === 0 ? await traced("unchanged") : await app.executeAsync(indexFromPage));
    }
    const again = reruns[0];
    const rerunMs = reruns.map((r) => r.ms);
    const rerunMedian = [...rerunMs].sort((a, b) => a - b)[Math.floor(rerunMs.length / 2)];
    // Once more from an empty index, with the app long started: shows what belongs to the run itself.
    const cleared = await invoke("clear_session_index");
    if (cleared?.e) throw new Error(`clear_session_index: ${JSON.stringify(cleared.e)}`);
    const fresh = await traced("after clearing");

    const seconds = (label) => Number(headless.match(new RegExp(`${label}:\\s+([0-9.]+) s`))?.[1] ?? NaN);
    const headlessFirst = seconds("first full index");
    const headlessAgain = seconds("unchanged re-run");
    const ratio = first.ms / 1000 / headlessFirst;
    console.log("\n== through the window (same corpus, same machine, right after the headless run)");
    console.log(
      `first full index:  ${(first.ms / 1000).toFixed(3)} s vs ${headlessFirst.toFixed(3)} s headless ` +
        `(${ratio.toFixed(2)} x; target 0.5 s; ${first.files} files, ${first.messages} messages in ` +
        `${first.deliveries} deliveries)`,
    );
    console.log(
      `unchanged re-run:  ${rerunMedian.toFixed(1)} ms (median of ${reruns.length}: ${rerunMs.map((ms) => ms.toFixed(0)).join(", ")}) ` +
        `vs ${(headlessAgain * 1000).toFixed(1)} ms headless (target < 50 ms; ${again.messages} messages in ` +
        `${again.deliveries} deliveries)`,
    );
    console.log(
      `after clear_session_index: ${(fresh.ms / 1000).toFixed(3)} s (${(fresh.ms / 1000 / headlessFirst).toFixed(2)} x ` +
        `the headless first index; ${fresh.written} sessions written)`,
    );
    for (const [label, run] of [["first", first], ["unchanged", again], ["after clearing", fresh]]) {
      console.log(
        `${label}: first message at ${run.firstAt.toFixed(1)} ms, last at ${run.lastAt.toFixed(1)} ms, ` +
          `answer at ${run.ms.toFixed(1)} ms; ${run.written} sessions written`,
      );
    }
    for (const [label, run] of [["first", first], ["unchanged", again], ["after clearing", fresh]]) {
      console.log(`\n== stages through the window: ${label} run`);
      printCallBreakdown(run.trace, "index_sessions");
      printDeliveryBreakdown(run.trace);
    }
  },
  { setup, timeoutMs: 600000 },
);
