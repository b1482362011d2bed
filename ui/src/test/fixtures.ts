// Small records for tests, in the backend's JSON form.
import type { AppError, AppSettings, BootStatus, Portfolio, PortfolioProject, ProjectSummary } from "../types/api";

export const bootStatus: BootStatus = {
  appDataDir: "/home/dev/.local/share/com.tolvane.vesk-dashboard",
  cachePath: "/home/dev/.local/share/com.tolvane.vesk-dashboard/cache.db",
  cacheReady: true,
  walEnabled: true,
  migrationsApplied: 7,
  settingsInitialized: true,
};

export const settings: AppSettings = {
  scanRoots: ["~/Documents"],
  hiddenProjectIds: [],
  trayHiddenProjectIds: [],
  autostartEnabled: false,
  trayBarMaxProjects: 8,
  trayBarSort: "recent_activity",
  globalSessionsDefaultRange: "7d",
};

export const emptyPortfolio: Portfolio = {
  stats: { projectsTracked: 0, activeMilestones: 0, sessionsToday: 0, tokensToday: 0 },
  projects: [],
  hiddenProjects: [],
  unmatchedSessions: { count: 0, label: "No unmatched sessions", claudeCount: 0, codexCount: 0, recent: [] },
};

export function projectSummary(id: string, name = id): ProjectSummary {
  return {
    id,
    name,
    rootPath: `/home/dev/work/${name}`,
    planningPath: `/home/dev/work/${name}/.planning`,
    currentMilestoneName: null,
    currentPhaseNumber: null,
    currentPhaseName: null,
    milestoneProgressPct: 0,
    nextCommand: "/vesk-next",
    parseError: null,
    lastActivityAt: null,
    lastScannedAt: 1_700_000_000,
  };
}

export const storeError = (message: string): AppError => ({ kind: "store", message });

/** A visible project of the portfolio: the summary plus a quiet week. */
export function portfolioProject(id: string, name = id, overrides: Partial<PortfolioProject> = {}): PortfolioProject {
  const weekStart = 1_699_920_000_000;
  return {
    ...projectSummary(id, name),
    sessionSparkline7d: Array.from({ length: 7 }, (_, i) => ({ date: String(weekStart + i * 86_400_000), count: 0 })),
    sessionsLast7d: 0,
    ...overrides,
  };
}

export function portfolioOf(projects: PortfolioProject[], overrides: Partial<Portfolio> = {}): Portfolio {
  return {
    ...emptyPortfolio,
    stats: { ...emptyPortfolio.stats, projectsTracked: projects.length },
    projects,
    ...overrides,
  };
}
