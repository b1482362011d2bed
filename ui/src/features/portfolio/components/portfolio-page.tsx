// The view at "/": header, the day's stats, the scan and index panels beside the activity heatmap, and the project
// cards beside the side panel. Opening the view scans once per mount, as soon as the boot status and the settings
// have loaded (also under StrictMode's doubled effects); while the portfolio is missing or failed the view shows
// its fallbacks (no count, zero stats, no projects) without an error text.
import { useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useSaveSettingsMutation } from "../../../lib/api/save-settings";
import { useSettings } from "../../../lib/api/get-settings";
import { ActivityHeatmap } from "../../../widgets/heatmap/components/activity-heatmap";
import { HeatmapSkeleton } from "../../../widgets/heatmap/components/heatmap-skeleton";
import { ScanStatusPanel } from "../../../widgets/progress/components/scan-status-panel";
import { SessionIndexPanel } from "../../../widgets/progress/components/session-index-panel";
import { measureSince } from "../../../lib/timing";
import type {
  HeatmapDay,
  HiddenProject,
  PortfolioProject,
  PortfolioStats,
  UnmatchedSessionsSummary,
} from "../../../types/api";
import { useBootStatus } from "../api/get-boot-status";
import { usePortfolio } from "../../../lib/api/get-portfolio";
import { usePortfolioHeatmap } from "../api/get-portfolio-heatmap";
import { usePortfolioRuns } from "../use-portfolio-runs";
import { PortfolioHeader } from "./portfolio-header";
import { PortfolioSidePanel } from "./portfolio-side-panel";
import { PortfolioStatsGrid } from "./portfolio-stats-grid";
import { ProjectGrid } from "./project-grid";
import "./portfolio.css";

const NO_DAYS: HeatmapDay[] = [];
const NO_PROJECTS: PortfolioProject[] = [];
const NO_HIDDEN: HiddenProject[] = [];
const NO_STATS: PortfolioStats = { projectsTracked: 0, activeMilestones: 0, sessionsToday: 0, tokensToday: 0 };
const NO_UNMATCHED: UnmatchedSessionsSummary = {
  count: 0,
  label: "No unmatched sessions",
  claudeCount: 0,
  codexCount: 0,
  recent: [],
};

/**
 * Measures from the portfolio's arrival in the cache to its cards in the document ("vesk:portfolio-grid-commit")
 * and to the first frame painted after that ("vesk:portfolio-grid"); the second includes the compositor's wait.
 */
function usePortfolioGridTiming(data: unknown) {
  const queryClient = useQueryClient();
  const arrived = useRef<{ at: number; data: unknown } | null>(null);
  useEffect(
    () =>
      queryClient.getQueryCache().subscribe((event) => {
        if (event.type === "updated" && event.action.type === "success" && event.query.queryKey[0] === "portfolio") {
          arrived.current = { at: performance.now(), data: event.query.state.data };
        }
      }),
    [queryClient],
  );
  useLayoutEffect(() => {
    const since = arrived.current;
    // A refetch that brought the same data draws nothing and is not timed.
    if (data === undefined || since === null || since.data !== data) return;
    arrived.current = null;
    measureSince("vesk:portfolio-grid-commit", since.at);
    const frame = requestAnimationFrame(() => setTimeout(() => measureSince("vesk:portfolio-grid", since.at), 0));
    return () => cancelAnimationFrame(frame);
  }, [data]);
}

export function PortfolioPage() {
  const boot = useBootStatus();
  const settings = useSettings();
  const portfolio = usePortfolio();
  const heatmap = usePortfolioHeatmap();
  const save = useSaveSettingsMutation();
  const runs = usePortfolioRuns();
  usePortfolioGridTiming(portfolio.data);

  const { runScan } = runs;
  const startupScanStarted = useRef(false);
  useEffect(() => {
    if (startupScanStarted.current || boot.data === undefined || settings.data === undefined) return;
    startupScanStarted.current = true;
    runScan();
  }, [boot.data, settings.data, runScan]);

  const loadedSettings = settings.data;
  const saveSettings = save.mutateAsync;
  const onHideProject = useCallback(
    async (projectId: string) => {
      if (!loadedSettings) return;
      const hidden = loadedSettings.hiddenProjectIds;
      await saveSettings({
        ...loadedSettings,
        hiddenProjectIds: hidden.includes(projectId) ? hidden : [...hidden, projectId],
      });
    },
    [loadedSettings, saveSettings],
  );

  const data = portfolio.data;
  return (
    <div className="view portfolio-page">
      <PortfolioHeader
        visibleProjectCount={data ? data.projects.length : null}
        scanning={runs.scanning}
        indexing={runs.indexing}
        onScan={runs.runScan}
        onIndex={runs.runIndex}
      />
      <PortfolioStatsGrid stats={data?.stats ?? NO_STATS} />
      <div className="portfolio-activity-row">
        <div className="portfolio-panels">
          <ScanStatusPanel state={runs.scanState} />
          {runs.indexState.status === "ready" ? null : <SessionIndexPanel state={runs.indexState} />}
        </div>
        {heatmap.isPending ? <HeatmapSkeleton /> : <ActivityHeatmap days={heatmap.data ?? NO_DAYS} />}
      </div>
      <section className="portfolio-projects-row" aria-label="Projects">
        <ProjectGrid
          projects={data?.projects ?? NO_PROJECTS}
          loading={portfolio.isPending}
          scanning={runs.scanning}
          hideDisabled={loadedSettings === undefined || save.isPending}
          onHideProject={onHideProject}
          onScan={runs.runScan}
        />
        <PortfolioSidePanel
          hiddenProjects={data?.hiddenProjects ?? NO_HIDDEN}
          unmatchedSessions={data?.unmatchedSessions ?? NO_UNMATCHED}
        />
      </section>
    </div>
  );
}
