// The two chart forms measured on the same data in the same web process: the four charts of the sessions view over
// two years (seed_cache: 200 projects, 100,000 sessions) drawn as the app draws them (SVG, one <path> per series,
// d3-scale and d3-shape) and drawn by uPlot on four canvases of the same size (stacked bars as cumulative series,
// date labels on the category axis). Each figure runs from the chart data in hand to the next painted frame:
//   - SVG: the page's own marks, "sessions:charts-data" (the answer arrived) to "sessions:charts-painted",
//   - canvas: the data already in the page, four uPlot instances built and the frame after them painted.
// The uPlot build is not part of the app: point VESK_UPLOT at its uPlot.iife.min.js (from `npm install uplot` in
// any folder); without it only the SVG figure is printed.
// Run from the project root after a build with -DVESK_AUTOMATION=ON:  xvfb-run -a node bench/chart_forms_bench.mjs
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { APP, withApp } from "../tests/e2e/harness.mjs";
import { baselineFrames, median, sleep } from "./baseline_frame.mjs";

const SEED = process.env.VESK_SEED || path.join(path.dirname(APP), "bench", "seed_cache");
const UPLOT = process.env.VESK_UPLOT;
const RUNS = 7;

function setup(home) {
  const cache = path.join(home, "..", "data", "com.tolvane.vesk-dashboard", "cache.db");
  execFileSync(SEED, [cache], { encoding: "utf8" });
}

const MARK = `const mark = (name) => {
  const entry = performance.getEntriesByName(name, "mark")[0];
  return entry ? { t: entry.startTime } : null;
};`;

// Builds the four charts with uPlot inside `host` at `width` px each, 200 px high, two to a row.
const DRAW_UPLOT = `
  const [data, width, host] = arguments;
  const uPlot = window.__benchUPlot;
  const palette = ["#2563EB", "#7C3AED", "#059669", "#D97706", "#DC2626"];
  const bars = uPlot.paths.bars({ size: [0.8], radius: 0.2 });
  const labelled = (labels) => (u, splits) => splits.map((i) => labels[i] ?? "");
  function stacked(title, labels, layers) {
    // Cumulative sums, the top layer drawn first so each lower one covers its part.
    const sums = layers.map(() => new Array(labels.length).fill(0));
    labels.forEach((_, i) => {
      let sum = 0;
      layers.forEach((layer, k) => { sum += layer.values[i] ?? 0; sums[k][i] = sum; });
    });
    const order = layers.map((_, k) => k).reverse();
    const div = document.createElement("div");
    host.append(div);
    return new uPlot({
      title, width, height: 200, legend: { show: true },
      scales: { x: { time: false } },
      axes: [{ values: labelled(labels), stroke: "#6B7280", grid: { stroke: "#E5E7EB", dash: [3, 3] } },
             { size: 52, stroke: "#6B7280", grid: { stroke: "#E5E7EB", dash: [3, 3] } }],
      series: [{}, ...order.map((k) => ({ label: layers[k].name, fill: layers[k].colour + "CC", stroke: layers[k].colour,
        paths: bars, points: { show: false } }))],
    }, [labels.map((_, i) => i), ...order.map((k) => sums[k])], div);
  }
  const days = data.sessionsPerDayBySource.map((d) => d.date);
  const source = stacked("Sessions by source", days, [
    { name: "Claude", colour: "#2563EB", values: data.sessionsPerDayBySource.map((d) => d.claude) },
    { name: "Codex", colour: "#7C3AED", values: data.sessionsPerDayBySource.map((d) => d.codex) }]);
  const dates = [...new Set(data.tokensPerDayByProject.map((d) => d.date))].sort();
  const index = new Map(dates.map((d, i) => [d, i]));
  const projects = new Map();
  for (const e of data.tokensPerDayByProject) {
    const key = e.projectId ?? "other";
    if (!projects.has(key)) projects.set(key, { name: e.projectName, colour: key === "other" ? "#9CA3AF" : palette[projects.size % 5],
      values: new Array(dates.length).fill(0) });
    projects.get(key).values[index.get(e.date)] += e.tokens;
  }
  const tokens = stacked("Tokens by project", dates, [...projects.values()]);
  const hours = stacked("Time of day", data.timeOfDayHistogram.map((h) => h.hour + ":00"),
    [{ name: "Sessions", colour: "#2563EB", values: data.timeOfDayHistogram.map((h) => h.count) }]);
  const weekdays = stacked("Day of week", ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"],
    [{ name: "Sessions", colour: "#2563EB", values: [1, 2, 3, 4, 5, 6, 0].map((d) => data.dayOfWeekDistribution[d]?.count ?? 0) }]);
  return [source, tokens, hours, weekdays];`;

await withApp(
  async (app) => {
    // SVG: the sessions view opened over all sessions, each time under a new key so nothing comes from the cache.
    const svg = [];
    for (let run = 0; run < RUNS; run += 1) {
      await app.execute(`history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
      await sleep(300);
      const at = await app.execute(`const at = performance.now();
        history.pushState(null, "", "/sessions?range=all&dmin=${run}"); dispatchEvent(new PopStateEvent("popstate"));
        return at;`);
      svg.push(await app.waitFor(`${MARK}
        const [painted, data, commit] = [mark("sessions:charts-painted"), mark("sessions:charts-data"),
          mark("sessions:charts-painted-commit")];
        return painted && data && commit && data.t > ${at} && painted.t > data.t
          ? { paint: painted.t - data.t, commit: commit.t - data.t } : null;`,
      { timeoutMs: 60000, intervalMs: 20 }));
    }
    const svgElements = await app.execute(() => document.querySelectorAll(".charts-grid svg *").length);
    const width = await app.execute(() => Math.floor(document.querySelector(".chart-plot")?.clientWidth ?? 0));
    const days = await app.execute(() => document.querySelector(".chart-plot")?.getAttribute("aria-describedby") &&
      document.getElementById(document.querySelector(".chart-plot").getAttribute("aria-describedby"))?.textContent);
    console.log(`chart data: ${days?.split(".")[0]}`);
    const paints = svg.map((f) => f.paint);
    console.log(`SVG paths (the app's form): the chart data to the four painted charts median ${median(paints).toFixed(1)} ms, ` +
      `slowest ${Math.max(...paints).toFixed(1)} ms over ${RUNS} runs (in the document after ` +
      `${median(svg.map((f) => f.commit)).toFixed(1)} ms); ${svgElements} SVG elements in the four plots`);

    if (!UPLOT || !existsSync(UPLOT)) {
      console.log("canvas (uPlot): skipped; set VESK_UPLOT to uPlot.iife.min.js to measure it");
    } else {
      // uPlot formats dates with the page's language at load; under LANG=C WebKit reports "C", which Intl refuses.
      await app.execute(`Object.defineProperty(navigator, "language", { get: () => "en-US" });
        ${readFileSync(UPLOT, "utf8")}; window.__benchUPlot = uPlot;`);
      await app.executeAsync(`const done = arguments[arguments.length - 1];
        window.vesk.invoke("get_global_chart_data", { filters: {} }).then((d) => { window.__benchData = d; done(true); });`);
      const canvas = [];
      for (let run = 0; run < RUNS; run += 1) {
        canvas.push(await app.executeAsync(`const done = arguments[arguments.length - 1];
          document.getElementById("bench-uplot")?.remove();
          const host = document.createElement("div");
          host.id = "bench-uplot";
          host.style.display = "grid";
          host.style.gridTemplateColumns = "1fr 1fr";
          document.querySelector(".app-view").prepend(host);
          const at = performance.now();
          (function () { ${DRAW_UPLOT} }).call(null, window.__benchData, ${width}, host);
          requestAnimationFrame(() => setTimeout(() => done(performance.now() - at), 0));`));
        await sleep(200);
      }
      const canvases = await app.execute(() => document.querySelectorAll("#bench-uplot canvas").length);
      console.log(`canvas (uPlot, ${path.basename(UPLOT)}): the chart data to the four ` +
        `painted charts median ${median(canvas).toFixed(1)} ms, slowest ${Math.max(...canvas).toFixed(1)} ms over ${RUNS} runs; ` +
        `${canvases} canvases`);
    }
    const baseline = await baselineFrames(app, RUNS);
    console.log(`baseline: a one-attribute change to its painted frame median ${median(baseline).toFixed(1)} ms; ` +
      `load average ${os.loadavg().map((v) => v.toFixed(2)).join(" ")} on ${os.cpus().length} cores`);
  },
  { setup, timeoutMs: 120000 },
);
