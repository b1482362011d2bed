// Stage breakdown of calls and progress deliveries through the real window, from the stage trace of the test
// build (automation sessions only): the page marks its side in window.__veskTrace, the backend its side in the
// trace that "automation:trace" switches and "automation:trace_take" reads. Both sides stamp wall-clock time
// (the page as performance.timeOrigin + performance.now(), in ms; the backend in µs), so the stages of one call
// line up across the two processes; the page's clock is coarse (WebKit rounds it), the backend's is not.
//
//   await startTrace(app);  … the calls …  const trace = await takeTrace(app);
//   printCallBreakdown(trace);  printDeliveryBreakdown(trace);

// Waits (up to `timeoutMs`) until the view has not painted for `quietMs`: while the page animates (charts drawn
// after a scan, say) the window thread only turns at the page's frames, and every call waits for one.
export async function waitForQuietView(app, { quietMs = 1000, timeoutMs = 15000 } = {}) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (!(await startTrace(app))) {
      // A build without the trace: a fixed wait, longer than the portfolio's drawing after a scan.
      await new Promise((r) => setTimeout(r, 10000));
      return false;
    }
    await new Promise((r) => setTimeout(r, quietMs));
    const marks = await takeTrace(app);
    if (!marks.some((m) => m.stage === "view.draw")) return true;
  }
  return false;
}

// False (and nothing traced) for a build without the trace, such as an earlier one measured for comparison.
export async function startTrace(app) {
  const e = await app.executeAsync((done) => {
    if (!window.__veskTrace) return done("no trace in this build");
    window.__veskTrace.take();
    window.__veskTrace.start();
    window.vesk.invoke("automation:trace", { on: true }).then(() => window.vesk.invoke("automation:trace_take")).then(
      () => done(null),
      (e) => done(String(e)),
    );
  });
  return e === null;
}

// Both logs as one list of marks {side, stage, key, at (ms), count}, in time order; the trace is switched off.
export async function takeTrace(app) {
  const { page, backend, e } = await app.executeAsync((done) => {
    if (!window.__veskTrace) return done({ page: [], backend: [] });
    window.__veskTrace.stop();
    const page = window.__veskTrace.take();
    window.vesk
      .invoke("automation:trace", { on: false })
      .then(() => window.vesk.invoke("automation:trace_take"))
      .then(
        (backend) => done({ page, backend }),
        (e) => done({ e: String(e) }),
      );
  });
  if (e) throw new Error(`trace: ${e}`);
  const marks = [
    ...page.map(([stage, key, at, count]) => ({ side: "page", stage, key, at, count })),
    ...backend.map(([stage, key, at, count]) => ({ side: "backend", stage, key, at: at / 1000, count })),
  ];
  return marks.sort((a, b) => a.at - b.at);
}

const median = (values) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const fmt = (ms) => (Number.isFinite(ms) ? ms.toFixed(2).padStart(8) : "       -");

// One line per stage of a command call: the median over the traced calls of the time from the previous stage.
export function printCallBreakdown(marks, label = "") {
  const calls = new Map();
  for (const m of marks) {
    if (!m.stage.startsWith("page.") && !m.stage.startsWith("bridge.") && !m.stage.startsWith("dispatch.")) continue;
    if (!calls.has(m.key)) calls.set(m.key, {});
    calls.get(m.key)[m.stage] = m;
  }
  // Pool jobs, and blocking tasks that are not pool jobs (a whole index run is one).
  const jobs = marks.filter((m) => m.stage === "pool.job_start" || m.stage === "pool.job_end");
  if (jobs.length === 0) jobs.push(...marks.filter((m) => m.stage === "blocking.start" || m.stage === "blocking.end"));
  const rows = [];
  for (const [, c] of calls) {
    if (!c["dispatch.started"] || !c["page.settled"]) continue;  // commands only, and only calls that settled
    const at = (stage) => c[stage]?.at;
    const from = at("dispatch.started");
    const to = at("dispatch.result");
    const mine = jobs.filter((j) => j.at >= from && j.at <= to);
    const starts = mine.filter((j) => j.stage.endsWith("start")).map((j) => j.at);
    const ends = mine.filter((j) => j.stage.endsWith("end")).map((j) => j.at);
    let inJobs = 0;
    for (let i = 0; i < Math.min(starts.length, ends.length); i += 1) inJobs += ends[i] - starts[i];
    const firstJob = starts[0] ?? to;
    const lastJob = ends[ends.length - 1] ?? to;
    rows.push({
      "page: JSON.stringify of the call": at("page.post") - at("page.invoke"),
      "page → backend (postMessage, IPC)": at("bridge.received") - at("page.post"),
      "bridge: message text, call parse": at("bridge.parsed") - at("bridge.received"),
      "hop to the async runtime": at("dispatch.started") - at("bridge.parsed"),
      "arguments, hop to the pool": firstJob - from,
      [`blocking jobs (${starts.length})`]: inJobs,
      "between jobs, back from the pool": lastJob - firstJob - inJobs + (to - lastJob),
      "JSON of the result": at("dispatch.json") - at("dispatch.result"),
      "answer envelope": at("dispatch.envelope") - at("dispatch.json"),
      "queued for the window thread": at("bridge.answer") - at("dispatch.envelope"),
      "reply value (JSCValue)": at("bridge.value") - at("bridge.answer"),
      "reply sent (return_value)": at("bridge.answered") - at("bridge.value"),
      "backend → page (IPC, promise)": at("page.reply") - at("bridge.answered"),
      "page: JSON.parse of the reply": at("page.parsed") - at("page.reply"),
      "page: channel waits, settle": at("page.settled") - at("page.parsed"),
      "total (page invoke → settled)": at("page.settled") - at("page.invoke"),
      "view paints meanwhile": marks.filter((m) => m.stage === "view.draw" && m.at >= at("page.invoke") &&
        m.at <= at("page.settled")).length,
      "answer bytes": c["dispatch.envelope"]?.count ?? NaN,
    });
  }
  if (rows.length === 0) return console.log(`  ${label}: no traced calls`);
  console.log(`  stage breakdown${label ? ` of ${label}` : ""} (median of ${rows.length} calls, ms):`);
  for (const key of Object.keys(rows[0])) {
    const m = median(rows.map((r) => r[key]));
    console.log(`    ${key.padEnd(40)} ${key === "answer bytes" ? String(m).padStart(8) : fmt(m)}`);
  }
  // Inside an index run: its own stages, from the run's start.
  const run = marks.find((m) => m.stage === "blocking.start");
  const stages = marks.filter((m) => m.stage.startsWith("index."));
  if (run && stages.length > 0) {
    console.log("  inside the index run (ms from its start; files):");
    console.log(`    ${stages.map((m) => `${m.stage.slice(6)} ${(m.at - run.at).toFixed(1)}${m.count ? ` (${m.count})` : ""}`).join(", ")}`);
  }
}

// Progress deliveries of one channel: queued (backend, per message) → flushed (window thread, per delivery) →
// handled (page). Prints how many deliveries carried the messages and the median and largest delays.
export function printDeliveryBreakdown(marks) {
  const queued = marks.filter((m) => m.stage === "channel.queued");
  const flushes = new Map();
  for (const m of marks) {
    if (!m.stage.startsWith("flush.") && !m.stage.startsWith("page.deliver")) continue;
    if (!flushes.has(m.key)) flushes.set(m.key, {});
    flushes.get(m.key)[m.stage] = m;
  }
  const rows = [];
  let q = 0;
  for (const [, f] of [...flushes].sort((a, b) => a[0] - b[0])) {
    if (!f["flush.start"] || !f["page.delivered"]) continue;
    // The messages this delivery took: those queued before its flush started.
    let messages = 0;
    let oldest = null;
    while (q < queued.length && queued[q].at <= f["flush.start"].at) {
      oldest ??= queued[q].at;
      messages += 1;
      q += 1;
    }
    rows.push({
      messages,
      waited: oldest === null ? 0 : f["flush.start"].at - oldest,
      build: f["flush.script"].at - f["flush.start"].at,
      evaluate: f["flush.evaluated"].at - f["flush.script"].at,
      transit: f["page.deliver"].at - f["flush.evaluated"].at,
      parse: f["page.deliver_parsed"].at - f["page.deliver"].at,
      handle: f["page.delivered"].at - f["page.deliver_parsed"].at,
      bytes: f["flush.script"].count,
    });
  }
  if (rows.length === 0) return console.log("  no traced deliveries");
  const total = (k) => rows.reduce((s, r) => s + r[k], 0);
  const max = (k) => Math.max(...rows.map((r) => r[k]));
  console.log(
    `  deliveries: ${rows.length} carrying ${total("messages")} messages (${(total("bytes") / 1024).toFixed(0)} KiB of script)`,
  );
  console.log("    per delivery, ms                          median      max      sum");
  for (const [k, name] of [
    ["waited", "oldest message queued → flush starts"],
    ["build", "flush: script built"],
    ["evaluate", "flush: evaluate_javascript"],
    ["transit", "window thread → page (IPC)"],
    ["parse", "page: JSON.parse"],
    ["handle", "page: handlers"],
  ]) {
    console.log(`    ${name.padEnd(40)} ${fmt(median(rows.map((r) => r[k])))} ${fmt(max(k))} ${fmt(total(k))}`);
  }
}
