// Every key of the query cache, in one place. The first element names the data and the rest are the command's
// arguments, so each argument combination is its own entry; the "...All" keys are the prefixes that refreshes use
// (a prefix matches element by element: ["portfolio"] does not match ["portfolioHeatmap", 90]).
import type { ChartRange, GlobalSessionFilters, SessionSortKey, SortDirection } from "../types/api";

/** The heatmap always asks for this many days. */
export const HEATMAP_DAYS = 90;
export const PROJECT_SESSIONS_PAGE_SIZE = 50;
export const GLOBAL_SESSIONS_PAGE_SIZE = 100;

export const queryKeys = {
  bootStatus: () => ["bootStatus"] as const,
  currentVersion: () => ["currentVersion"] as const,
  settings: () => ["settings"] as const,
  watcherStatus: () => ["watcherStatus"] as const,
  portfolio: () => ["portfolio"] as const,
  portfolioHeatmapAll: () => ["portfolioHeatmap"] as const,
  portfolioHeatmap: (days: number) => ["portfolioHeatmap", days] as const,

  projectAll: () => ["project"] as const,
  project: (projectId: string) => ["project", projectId] as const,
  projectMilestones: (projectId: string) => ["project", projectId, "milestones"] as const,
  projectPhasePanel: (projectId: string) => ["project", projectId, "phasePanel"] as const,
  projectSessionsAll: (projectId: string) => ["project", projectId, "sessions"] as const,
  projectSessions: (
    projectId: string,
    sort: SessionSortKey | undefined,
    direction: SortDirection | undefined,
    page: number | undefined,
  ) => ["project", projectId, "sessions", sort, direction, page, PROJECT_SESSIONS_PAGE_SIZE] as const,
  projectChartsAll: (projectId: string) => ["project", projectId, "charts"] as const,
  projectCharts: (projectId: string, range: ChartRange | undefined) =>
    ["project", projectId, "charts", range] as const,

  globalSessionsAll: () => ["globalSessions"] as const,
  globalSessions: (
    filters: GlobalSessionFilters,
    sort: SessionSortKey | undefined,
    direction: SortDirection | undefined,
    page: number | undefined,
  ) => ["globalSessions", filters, sort, direction, page, GLOBAL_SESSIONS_PAGE_SIZE] as const,
  globalChartsAll: () => ["globalCharts"] as const,
  globalCharts: (filters: GlobalSessionFilters) => ["globalCharts", filters] as const,
};
