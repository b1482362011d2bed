// Panel states of the two long runs (project scan, session index) and the pure folds that turn their progress
// messages into them. Message data is read under snake_case keys with the camelCase spelling as fallback; the
// finishing rules run twice per run (the "finished" message, then the command's summary) with the same numbers.
import { progressField } from "../../lib/progress";

export type ScanStatus = "ready" | "scanning" | "complete" | "failed";
export type IndexStatus = "ready" | "indexing" | "complete" | "failed";

export interface ParseErrorNote {
  projectName: string;
  filePath: string;
}

export interface ScanPanelState {
  status: ScanStatus;
  discoveredCount: number;
  errorCount: number;
  progressText: string;
  firstParseError: ParseErrorNote | null;
}

export interface IndexPanelState {
  status: IndexStatus;
  filesProcessed: number;
  sessionsPersisted: number;
  unmatchedCount: number;
  errorCount: number;
  progressText: string;
  sourceLabel: string;
  livePartialSeen: boolean;
}

export const initialScanState: ScanPanelState = {
  status: "ready",
  discoveredCount: 0,
  errorCount: 0,
  progressText: "Ready to scan",
  firstParseError: null,
};

export const initialIndexState: IndexPanelState = {
  status: "ready",
  filesProcessed: 0,
  sessionsPersisted: 0,
  unmatchedCount: 0,
  errorCount: 0,
  progressText: "Ready to index sessions",
  sourceLabel: "Claude Code and Codex",
  livePartialSeen: false,
};

const SCAN_FAILED_TEXT = "Scan failed";
const INDEX_ERROR_TEXT = "Some session files could not be indexed";

/** The state a scan run starts from: the initial counts, "scanning". */
export const startScan = (): ScanPanelState => ({
  ...initialScanState,
  status: "scanning",
  progressText: "Walking scan roots",
});

/** A rejected scan keeps the counts gathered so far. */
export const failScan = (state: ScanPanelState): ScanPanelState => ({
  ...state,
  status: "failed",
  progressText: SCAN_FAILED_TEXT,
});

export const startIndex = (): IndexPanelState => ({
  ...initialIndexState,
  status: "indexing",
  progressText: "Indexing sessions",
});

export const failIndex = (state: IndexPanelState): IndexPanelState => ({
  ...state,
  status: "failed",
  progressText: INDEX_ERROR_TEXT,
});

/** "Claude Code" for "claude"; every other source reads "Codex". */
export const indexSourceLabel = (source: unknown): string => (source === "claude" ? "Claude Code" : "Codex");

function tagOf(message: unknown): unknown {
  return message && typeof message === "object" ? (message as { event?: unknown }).event : undefined;
}

function dataOf(message: unknown): unknown {
  return message && typeof message === "object" ? (message as { data?: unknown }).data : undefined;
}

const textField = (data: unknown, key: string): string => {
  const value = progressField(data, key);
  return typeof value === "string" ? value : "";
};

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The first finite number among the keys of `counts`, else undefined. */
function firstCount(counts: unknown, keys: readonly string[]): number | undefined {
  if (!counts || typeof counts !== "object") return undefined;
  const record = counts as Record<string, unknown>;
  for (const key of keys) {
    if (isFiniteNumber(record[key])) return record[key];
  }
  return undefined;
}

export function finishScan(state: ScanPanelState, counts: unknown): ScanPanelState {
  const discoveredCount = firstCount(counts, ["discoveredCount", "discovered_count"]) ?? state.discoveredCount;
  const errorCount = firstCount(counts, ["errorCount", "error_count"]) ?? 0;
  return {
    status: "complete",
    discoveredCount,
    errorCount,
    firstParseError: errorCount > 0 ? state.firstParseError : null,
    progressText: errorCount > 0 ? "Scan completed with parse errors" : "Scan complete",
  };
}

export function reduceScanEvent(state: ScanPanelState, message: unknown): ScanPanelState {
  const data = dataOf(message);
  switch (tagOf(message)) {
    case "started":
      return startScan();
    case "rootStarted":
      return { ...state, status: "scanning", progressText: "Walking scan roots" };
    case "projectFound":
      return {
        ...state,
        status: "scanning",
        discoveredCount: state.discoveredCount + 1,
        progressText: `Found ${textField(data, "project_name")}`,
      };
    case "projectParsed":
      return { ...state, status: "scanning", progressText: "Saving project snapshot" };
    case "projectParseError": {
      const projectName = textField(data, "project_name");
      return {
        ...state,
        status: "scanning",
        errorCount: state.errorCount + 1,
        progressText: `Parsing ${projectName}`,
        firstParseError: state.firstParseError ?? { projectName, filePath: textField(data, "file_path") },
      };
    }
    case "finished":
      return finishScan(state, data);
    default:
      return state;
  }
}

export function finishIndex(state: IndexPanelState, counts: unknown): IndexPanelState {
  const errorCount = firstCount(counts, ["errorCount", "error_count"]) ?? 0;
  return {
    status: "complete",
    errorCount,
    filesProcessed: firstCount(counts, ["filesProcessed", "files_processed"]) ?? 0,
    sessionsPersisted: firstCount(counts, ["sessionsPersisted", "sessions_persisted"]) ?? 0,
    unmatchedCount: firstCount(counts, ["unmatchedCount", "unmatched_count"]) ?? 0,
    sourceLabel: state.sourceLabel,
    livePartialSeen: state.livePartialSeen,
    progressText: errorCount > 0 ? INDEX_ERROR_TEXT : "Session index updated",
  };
}

export function reduceIndexEvent(state: IndexPanelState, message: unknown): IndexPanelState {
  const data = dataOf(message);
  switch (tagOf(message)) {
    case "started":
      return startIndex();
    case "sourceStarted": {
      const sourceLabel = indexSourceLabel(progressField(data, "source"));
      return { ...state, status: "indexing", sourceLabel, progressText: `Reading ${sourceLabel}` };
    }
    case "fileIndexed": {
      const persisted = progressField(data, "sessions_persisted");
      const live = progressField(data, "live_partial") === true;
      return {
        ...state,
        status: "indexing",
        filesProcessed: state.filesProcessed + 1,
        sessionsPersisted: state.sessionsPersisted + (isFiniteNumber(persisted) ? persisted : 0),
        progressText: live ? "Live session still writing" : "Saving session metadata",
        livePartialSeen: state.livePartialSeen || live,
      };
    }
    case "fileIndexError":
      return {
        ...state,
        status: "indexing",
        filesProcessed: state.filesProcessed + 1,
        errorCount: state.errorCount + 1,
        progressText: INDEX_ERROR_TEXT,
      };
    case "finished":
      return finishIndex(state, data);
    default:
      return state;
  }
}
