import { describe, expect, it } from "vitest";
import {
  failIndex,
  failScan,
  finishIndex,
  finishScan,
  initialIndexState,
  initialScanState,
  reduceIndexEvent,
  reduceScanEvent,
  startScan,
  type IndexPanelState,
  type ScanPanelState,
} from "./progress-state";

const fold = <S>(reduce: (s: S, m: unknown) => S, initial: S, messages: unknown[]) => {
  const states: S[] = [];
  messages.reduce<S>((state, message) => {
    const next = reduce(state, message);
    states.push(next);
    return next;
  }, initial);
  return states;
};

describe("scan fold", () => {
  const run = (finished: Record<string, unknown>) => [
    { event: "started", data: { root_count: 1 } },
    { event: "rootStarted", data: { root_path: "/home/dev/Documents" } },
    { event: "projectFound", data: { project_id: "a", project_name: "alpha", root_path: "/r/alpha" } },
    { event: "projectParseError", data: { project_id: "a", project_name: "alpha", file_path: "p", message: "x" } },
    { event: "projectFound", data: { project_id: "b", project_name: "beta", root_path: "/r/beta" } },
    { event: "projectParsed", data: { project_id: "b", project_name: "beta" } },
    { event: "finished", data: finished },
  ];

  it("turns each message of a run into its progress text and counts", () => {
    const states = fold(reduceScanEvent, initialScanState, run({ discovered_count: 2, parsed_count: 1, error_count: 1 }));
    expect(states.map((s) => [s.status, s.progressText, s.discoveredCount, s.errorCount])).toEqual([
      ["scanning", "Walking scan roots", 0, 0],
      ["scanning", "Walking scan roots", 0, 0],
      ["scanning", "Found alpha", 1, 0],
      ["scanning", "Parsing alpha", 1, 1],
      ["scanning", "Found beta", 2, 1],
      ["scanning", "Saving project snapshot", 2, 1],
      ["complete", "Scan completed with parse errors", 2, 1],
    ]);
    expect(states.at(-1)?.firstParseError).toEqual({ projectName: "alpha", filePath: "p" });
  });

  it("clears the first parse error when the final count has none", () => {
    const last = fold(reduceScanEvent, initialScanState, run({ discovered_count: 2, error_count: 0 })).at(-1);
    expect(last).toMatchObject({ status: "complete", progressText: "Scan complete", firstParseError: null });
  });

  it("keeps the first parse error of the run, and starts again from scratch on 'started'", () => {
    const second = { event: "projectParseError", data: { project_name: "beta", file_path: "q" } };
    const after = fold(reduceScanEvent, initialScanState, [...run({ error_count: 2 }).slice(0, 4), second]).at(-1);
    expect(after?.firstParseError).toEqual({ projectName: "alpha", filePath: "p" });
    expect(reduceScanEvent(after as ScanPanelState, { event: "started", data: {} })).toEqual(startScan());
  });

  it.each([
    ["a 'finished' without counts keeps the running discovered count", {}, 3, 0],
    ["camelCase counts are read", { discoveredCount: 5, errorCount: 1 }, 5, 1],
    ["the first finite number wins", { discoveredCount: Number.NaN, discovered_count: 4, errorCount: "2" }, 4, 0],
    ["a summary that is not an object", null, 3, 0],
  ])("%s", (_name, counts, discovered, errors) => {
    const state = { ...startScan(), discoveredCount: 3, errorCount: 2 };
    expect(finishScan(state, counts)).toMatchObject({ discoveredCount: discovered, errorCount: errors });
  });

  it("reads camelCase data keys, ignores unknown tags and malformed messages, draws a missing name as nothing", () => {
    const state = startScan();
    expect(reduceScanEvent(state, { event: "projectFound", data: { projectName: "gamma" } }).progressText).toBe(
      "Found gamma",
    );
    expect(reduceScanEvent(state, { event: "projectFound" }).progressText).toBe("Found ");
    for (const message of [{ event: "mystery", data: {} }, null, "finished", 42, { data: {} }]) {
      expect(reduceScanEvent(state, message)).toBe(state);
    }
  });

  it("a rejection after 'finished' turns the run failed and keeps its counts", () => {
    const complete = finishScan({ ...startScan(), discoveredCount: 2 }, { discovered_count: 2, error_count: 0 });
    expect(failScan(complete)).toEqual({ ...complete, status: "failed", progressText: "Scan failed" });
  });
});

describe("index fold", () => {
  it("turns each message of a run into its text, label, totals and live note", () => {
    const messages = [
      { event: "started", data: { root_count: 2 } },
      { event: "sourceStarted", data: { source: "claude", root_path: "/h/.claude/projects" } },
      { event: "fileIndexed", data: { source: "claude", source_path: "a", sessions_persisted: 1, live_partial: false } },
      { event: "fileIndexed", data: { source: "claude", source_path: "b", sessions_persisted: 0, live_partial: true } },
      { event: "fileIndexed", data: { source: "claude", source_path: "c", sessionsPersisted: 1, livePartial: false } },
      { event: "fileIndexError", data: { source: "claude", source_path: "d", message: "bad" } },
      { event: "app", data: { event: "daily_activity_updated" } },
      { event: "finished", data: { files_processed: 4, sessions_persisted: 2, unmatched_count: 1, error_count: 0 } },
    ];
    const states = fold(reduceIndexEvent, initialIndexState, messages);
    expect(
      states.map((s) => [s.status, s.progressText, s.sourceLabel, s.filesProcessed, s.sessionsPersisted, s.errorCount]),
    ).toEqual([
      ["indexing", "Indexing sessions", "Claude Code and Codex", 0, 0, 0],
      ["indexing", "Reading Claude Code", "Claude Code", 0, 0, 0],
      ["indexing", "Saving session metadata", "Claude Code", 1, 1, 0],
      ["indexing", "Live session still writing", "Claude Code", 2, 1, 0],
      ["indexing", "Saving session metadata", "Claude Code", 3, 2, 0],
      ["indexing", "Some session files could not be indexed", "Claude Code", 4, 2, 1],
      ["indexing", "Some session files could not be indexed", "Claude Code", 4, 2, 1],
      ["complete", "Session index updated", "Claude Code", 4, 2, 0],
    ]);
    // Once a live log was seen the note stays, also through later files and the finish.
    expect(states.slice(3).every((s) => s.livePartialSeen)).toBe(true);
    expect(states.at(-1)?.unmatchedCount).toBe(1);
  });

  it.each([
    ["codex", "Codex"],
    ["claude", "Claude Code"],
    ["something else", "Codex"],
    [undefined, "Codex"],
  ])("source %s reads %s", (source, label) => {
    expect(reduceIndexEvent(initialIndexState, { event: "sourceStarted", data: { source } }).sourceLabel).toBe(label);
  });

  it("takes 0 for a count missing from the final data, not the running value", () => {
    const running: IndexPanelState = { ...initialIndexState, status: "indexing", unmatchedCount: 7, filesProcessed: 9 };
    expect(finishIndex(running, { files_processed: 3, sessions_persisted: 1, error_count: 0 })).toMatchObject({
      unmatchedCount: 0,
      filesProcessed: 3,
    });
    expect(finishIndex(running, undefined)).toMatchObject({ filesProcessed: 0, sessionsPersisted: 0, errorCount: 0 });
  });

  it("finishes with the error text when logs failed, and turns failed after a rejection", () => {
    const done = finishIndex(initialIndexState, { error_count: 2, files_processed: 5 });
    expect(done.progressText).toBe("Some session files could not be indexed");
    expect(failIndex(done)).toMatchObject({ status: "failed", filesProcessed: 5, errorCount: 2 });
  });
});
