// Every backend command is reachable through its wrapper, with the exact argument keys the backend reads.
import { describe, expect, it } from "vitest";
import { getBootStatus } from "../features/portfolio/api/get-boot-status";
import { getPortfolio } from "../lib/api/get-portfolio";
import { getPortfolioHeatmap } from "../features/portfolio/api/get-portfolio-heatmap";
import { indexSessions } from "../features/portfolio/api/index-sessions";
import { scanProjects } from "../features/portfolio/api/scan-projects";
import { getProject } from "../features/project/api/get-project";
import { getProjectChartData } from "../features/project/api/get-project-chart-data";
import { getProjectMilestones } from "../features/project/api/get-project-milestones";
import { getProjectPhasePanel } from "../features/project/api/get-project-phase-panel";
import { listProjectSessions } from "../features/project/api/list-project-sessions";
import { getGlobalChartData } from "../features/sessions/api/get-global-chart-data";
import { listGlobalSessions } from "../features/sessions/api/list-global-sessions";
import { clearSessionIndex } from "../features/settings/api/clear-session-index";
import { getSettings } from "../lib/api/get-settings";
import { getWatcherStatus } from "../features/settings/api/get-watcher-status";
import { rebuildCache } from "../features/settings/api/rebuild-cache";
import { saveSettings } from "../lib/api/save-settings";
import { installFakeBridge } from "../test/fake-bridge";
import { settings } from "../test/fixtures";

const noop = () => undefined;
const filters = { source: "codex" as const, startedAfter: 1_700_000_000_000, unmatchedOnly: false };

const CASES: Array<{ command: string; call: () => Promise<unknown>; args: Record<string, unknown> }> = [
  { command: "get_boot_status", call: getBootStatus, args: {} },
  { command: "get_settings", call: getSettings, args: {} },
  { command: "get_watcher_status", call: getWatcherStatus, args: {} },
  { command: "save_settings", call: () => saveSettings(settings), args: { input: settings } },
  { command: "clear_session_index", call: clearSessionIndex, args: {} },
  { command: "get_portfolio", call: getPortfolio, args: {} },
  { command: "get_portfolio_heatmap", call: () => getPortfolioHeatmap(90), args: { days: 90 } },
  { command: "get_project", call: () => getProject("a-1"), args: { projectId: "a-1" } },
  { command: "get_project_milestones", call: () => getProjectMilestones("a-1"), args: { projectId: "a-1" } },
  { command: "get_project_phase_panel", call: () => getProjectPhasePanel("a-1"), args: { projectId: "a-1" } },
  {
    command: "list_project_sessions",
    call: () => listProjectSessions("a-1", "tokenTotal", "asc", 2),
    args: { projectId: "a-1", sort: "tokenTotal", direction: "asc", page: 2, pageSize: 50 },
  },
  {
    command: "list_global_sessions",
    call: () => listGlobalSessions(filters, "durationMs", "desc", 3),
    args: { filters, sort: "durationMs", direction: "desc", page: 3, pageSize: 100 },
  },
  { command: "get_global_chart_data", call: () => getGlobalChartData(filters), args: { filters } },
  {
    command: "get_project_chart_data",
    call: () => getProjectChartData("a-1", "90d"),
    args: { projectId: "a-1", range: "90d" },
  },
];

const PROGRESS_CASES: Array<{ command: string; call: () => Promise<unknown> }> = [
  { command: "scan_projects", call: () => scanProjects(noop) },
  { command: "rebuild_cache", call: () => rebuildCache(noop) },
  { command: "index_sessions", call: () => indexSessions(noop) },
];

describe("command wrappers", () => {
  it("cover the seventeen commands", () => {
    expect(new Set([...CASES, ...PROGRESS_CASES].map((c) => c.command)).size).toBe(17);
  });

  for (const { command, call, args } of CASES) {
    it(`${command} sends ${JSON.stringify(Object.keys(args))}`, async () => {
      const bridge = installFakeBridge().answer(command, { ok: command });
      await expect(call()).resolves.toEqual({ ok: command });
      expect(bridge.calls).toEqual([{ command, args }]);
    });
  }

  for (const { command, call } of PROGRESS_CASES) {
    it(`${command} sends a fresh channel as onEvent`, async () => {
      const bridge = installFakeBridge().answer(command, { ok: command });
      await expect(call()).resolves.toEqual({ ok: command });
      expect(bridge.calls).toEqual([{ command, args: { onEvent: { __veskChannel: expect.any(Number) } } }]);
    });
  }

  it("leave optional arguments out when they are not given", async () => {
    const bridge = installFakeBridge().answer("list_project_sessions", { rows: [] });
    await listProjectSessions("a-1", undefined, undefined, undefined);
    expect(bridge.calls[0]?.args).toEqual({ projectId: "a-1", pageSize: 50 });
  });
});
