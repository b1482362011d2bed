// The JSON records that backend commands resolve with and the progress messages they stream, exactly as the
// backend writes them: keys camelCase (except `SessionIndexSummary` and the `data` of progress messages, which are
// snake_case), absent optional values as null with the key kept, times in the unit the backend stores them.

// ---- Errors -------------------------------------------------------------------------------------------------------

export type AppErrorKind = "store" | "settings" | "io" | "invalidScanRoot";

/** A failed command rejects with this plain object (not an Error with a stack). */
export interface AppError {
  kind: AppErrorKind;
  message: string;
  /** Only for "invalidScanRoot": the rejected root as expanded. */
  path?: string;
  /** Only for "invalidScanRoot": the same text as `message`. */
  reason?: string;
}

// ---- Status and settings ------------------------------------------------------------------------------------------

export interface BootStatus {
  appDataDir: string;
  cachePath: string;
  cacheReady: boolean;
  walEnabled: boolean;
  migrationsApplied: number;
  settingsInitialized: boolean;
}

export type TrayBarSort = "name" | "progress" | "recent_activity";

/** "7d", "30d", "90d" or "all"; the backend stores anything else as "7d". */
export type SessionRange = "7d" | "30d" | "90d" | "all";

export interface AppSettings {
  scanRoots: string[];
  hiddenProjectIds: string[];
  trayHiddenProjectIds: string[];
  autostartEnabled: boolean;
  /** 0..255, stored unclamped. */
  trayBarMaxProjects: number;
  trayBarSort: TrayBarSort;
  globalSessionsDefaultRange: SessionRange | string;
}

/** The argument of `save_settings`: all seven keys are required; a record read with `get_settings` goes back as is. */
export type SettingsInput = AppSettings;

export type WatchMode = "native" | "polling";
export type WatchReasonCategory = "permission" | "watchLimit" | "filesystem" | "unknown";

/** A natively watched root carries only `root`, `mode` and `retryEnabled`; the other keys are left out. */
export interface WatchRootStatus {
  root: string;
  mode: WatchMode;
  reasonCategory?: WatchReasonCategory;
  reason?: string;
  fixHint?: string;
  pollingIntervalSeconds?: number;
  retryEnabled: boolean;
}

export interface WatcherStatus {
  roots: WatchRootStatus[];
}

// ---- Summaries of the long commands -------------------------------------------------------------------------------

export interface ScanSummary {
  discoveredCount: number;
  parsedCount: number;
  errorCount: number;
}

/** The one result with snake_case keys. */
export interface SessionIndexSummary {
  root_count: number;
  files_processed: number;
  sessions_persisted: number;
  unmatched_count: number;
  error_count: number;
}

export interface ClearSessionIndexResult {
  sessionsCleared: number;
  indexStatesCleared: number;
}

// ---- Progress messages (tag under "event", snake_case data) ------------------------------------------------------

export type ScanEvent =
  | { event: "started"; data: { root_count: number } }
  | { event: "rootStarted"; data: { root_path: string } }
  | { event: "projectFound"; data: { project_id: string; project_name: string; root_path: string } }
  | { event: "projectParsed"; data: { project_id: string; project_name: string } }
  | {
      event: "projectParseError";
      data: { project_id: string; project_name: string; file_path: string; message: string };
    }
  | { event: "finished"; data: { discovered_count: number; parsed_count: number; error_count: number } };

export type SessionSource = "claude" | "codex";

/** The generic JSON form of a backend event, as carried by the indexer's `app` message. */
export interface AppEventValue {
  event: string;
  data?: Record<string, unknown>;
}

export type SessionIndexEvent =
  | { event: "started"; data: { root_count: number } }
  | { event: "sourceStarted"; data: { source: SessionSource; root_path: string } }
  | {
      event: "fileIndexed";
      data: { source: SessionSource; source_path: string; sessions_persisted: number; live_partial: boolean };
    }
  | { event: "fileIndexError"; data: { source: SessionSource; source_path: string; message: string } }
  | { event: "app"; data: AppEventValue }
  | {
      event: "finished";
      data: { files_processed: number; sessions_persisted: number; unmatched_count: number; error_count: number };
    };

// ---- Dashboard queries --------------------------------------------------------------------------------------------

export interface ProjectSummary {
  id: string;
  name: string;
  rootPath: string;
  planningPath: string;
  currentMilestoneName: string | null;
  currentPhaseNumber: string | null;
  currentPhaseName: string | null;
  /** 0..100; null only when the stored value is not finite. */
  milestoneProgressPct: number | null;
  nextCommand: string;
  parseError: string | null;
  /** Whole seconds since the Unix epoch; the scanner leaves it empty. */
  lastActivityAt: number | null;
  /** Whole seconds since the Unix epoch. */
  lastScannedAt: number;
}

/** `date` is a calendar day (YYYY-MM-DD) in chart lists, but the decimal UTC-day start in ms in sparklines. */
export interface DayCount {
  date: string;
  count: number;
}

export interface PortfolioProject extends ProjectSummary {
  /** Exactly seven UTC-day buckets, oldest first. */
  sessionSparkline7d: DayCount[];
  sessionsLast7d: number;
}

export interface PortfolioStats {
  projectsTracked: number;
  activeMilestones: number;
  sessionsToday: number;
  tokensToday: number;
}

export interface HiddenProject {
  id: string;
  name: string;
  rootPath: string;
  nextCommand: string;
}

export interface UnmatchedSession {
  id: string;
  source: SessionSource;
  sourcePath: string;
  /** Milliseconds since the Unix epoch. */
  startedAt: number | null;
}

export interface UnmatchedSessionsSummary {
  count: number;
  label: string;
  claudeCount: number;
  codexCount: number;
  recent: UnmatchedSession[];
}

export interface Portfolio {
  stats: PortfolioStats;
  projects: PortfolioProject[];
  hiddenProjects: HiddenProject[];
  unmatchedSessions: UnmatchedSessionsSummary;
}

export interface HeatmapDay {
  /** Local calendar day, YYYY-MM-DD. */
  date: string;
  sessionCount: number;
  tokenTotal: number;
  topProjectId: string | null;
  topProjectName: string | null;
}

export interface MilestonePhase {
  number: string;
  name: string | null;
  isCurrent: boolean;
  /** Milliseconds since the Unix epoch. */
  completedAt: number | null;
  completedPlanCount: number;
  totalPlanCount: number;
}

export interface MilestoneSummary {
  name: string | null;
  progressPct: number | null;
  phaseCount: number;
  completedPhaseCount: number;
  phases: MilestonePhase[];
}

export interface PhasePanelItem {
  planPath: string;
  ord: number;
  text: string;
  checked: boolean;
  lineNo: number;
}

export interface PhasePanel {
  phaseNumber: string | null;
  phaseName: string | null;
  planPath: string | null;
  statePath: string;
  stateExcerpt: string | null;
  completedItemCount: number;
  totalItemCount: number;
  items: PhasePanelItem[];
}

export type SessionSortKey =
  | "startedAt"
  | "source"
  | "tokensIn"
  | "tokensOut"
  | "durationMs"
  | "messageCount"
  | "tokenTotal";

export type SortDirection = "asc" | "desc";

export interface ProjectSessionRow {
  id: string;
  source: SessionSource;
  sourcePath: string;
  startedAt: number | null;
  endedAt: number | null;
  durationMs: number | null;
  messageCount: number;
  tokensIn: number;
  tokensOut: number;
  tokenTotal: number;
  model: string | null;
}

export interface GlobalSessionRow {
  id: string;
  source: SessionSource;
  projectId: string | null;
  projectName: string | null;
  sourcePath: string;
  startedAt: number | null;
  endedAt: number | null;
  durationMs: number | null;
  messageCount: number;
  tokensIn: number;
  tokensOut: number;
  tokenTotal: number;
  model: string | null;
}

export interface SessionPage<Row> {
  rows: Row[];
  total: number;
  page: number;
  pageSize: number;
}

/** Every key optional; null counts as absent. Times and durations in ms. */
export interface GlobalSessionFilters {
  source?: SessionSource | null;
  projectId?: string | null;
  startedAfter?: number | null;
  startedBefore?: number | null;
  durationMinMs?: number | null;
  durationMaxMs?: number | null;
  tokensMin?: number | null;
  tokensMax?: number | null;
  unmatchedOnly?: boolean | null;
}

export interface DayTokens {
  date: string;
  tokens: number;
}

export interface DayAverageDuration {
  date: string;
  averageDurationMs: number | null;
}

export interface WeekCompletedPlans {
  /** SQLite "%Y-W%W". */
  week: string;
  completedPlans: number;
}

export interface ProjectChartData {
  sessionsPerDay: DayCount[];
  tokensPerDay: DayTokens[];
  averageDurationPerDay: DayAverageDuration[];
  milestoneVelocity: WeekCompletedPlans[];
}

export interface SourceDayCount {
  date: string;
  claude: number;
  codex: number;
}

export interface ProjectDayTokens {
  date: string;
  /** null for the "Other" bucket. */
  projectId: string | null;
  projectName: string;
  tokens: number;
}

export interface HourCount {
  hour: number;
  count: number;
}

export interface WeekdayCount {
  /** 0 = Sunday. */
  day: number;
  count: number;
}

export interface GlobalChartData {
  sessionsPerDayBySource: SourceDayCount[];
  tokensPerDayByProject: ProjectDayTokens[];
  timeOfDayHistogram: HourCount[];
  dayOfWeekDistribution: WeekdayCount[];
}

/** `get_project_chart_data` ranges; "30d" when omitted. */
export type ChartRange = "7d" | "30d" | "90d" | "all";
