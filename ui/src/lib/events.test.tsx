import { QueryClient, type QueryKey } from "@tanstack/react-query";
import { screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { bootStatus, projectSummary } from "../test/fixtures";
import { renderApp } from "../test/render-app";
import { APP_EVENT_NAMES, subscribeAppEvents } from "./events";
import { createQueryClient } from "./query-client";
import { queryKeys } from "./query-keys";

const FILTERS = { source: "claude" as const };

/** One cached entry under every key family, for two projects. */
const CACHED: Record<string, QueryKey> = {
  bootStatus: queryKeys.bootStatus(),
  currentVersion: queryKeys.currentVersion(),
  settings: queryKeys.settings(),
  watcherStatus: queryKeys.watcherStatus(),
  portfolio: queryKeys.portfolio(),
  heatmap90: queryKeys.portfolioHeatmap(90),
  heatmap30: queryKeys.portfolioHeatmap(30),
  projectA: queryKeys.project("a-1"),
  projectAMilestones: queryKeys.projectMilestones("a-1"),
  projectAPhasePanel: queryKeys.projectPhasePanel("a-1"),
  projectASessionsPage1: queryKeys.projectSessions("a-1", "startedAt", "desc", 1),
  projectASessionsPage2: queryKeys.projectSessions("a-1", "startedAt", "desc", 2),
  projectACharts: queryKeys.projectCharts("a-1", "30d"),
  projectB: queryKeys.project("b-2"),
  projectBSessions: queryKeys.projectSessions("b-2", undefined, undefined, 1),
  projectBCharts: queryKeys.projectCharts("b-2", "7d"),
  globalSessions: queryKeys.globalSessions(FILTERS, undefined, undefined, 1),
  globalCharts: queryKeys.globalCharts(FILTERS),
};

function seededClient(): QueryClient {
  const client = new QueryClient();
  for (const key of Object.values(CACHED)) client.setQueryData(key, { cached: true });
  return client;
}

function refreshed(client: QueryClient): string[] {
  return Object.entries(CACHED)
    .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
    .map(([name]) => name)
    .sort();
}

async function emitAndCollect(event: string, payload: unknown): Promise<string[]> {
  const bridge = installFakeBridge();
  const client = seededClient();
  const unsubscribe = subscribeAppEvents(client, () => undefined);
  await waitFor(() => expect(bridge.listenerCount()).toBe(APP_EVENT_NAMES.length));
  bridge.emit(event, payload);
  unsubscribe();
  return refreshed(client);
}

describe("what each backend event refreshes", () => {
  const cases: Array<{ event: string; payload: unknown; expected: string[] }> = [
    {
      event: "settings-changed",
      payload: { event: "settingsChanged" },
      expected: [
        "portfolio",
        "projectA",
        "projectACharts",
        "projectAMilestones",
        "projectAPhasePanel",
        "projectASessionsPage1",
        "projectASessionsPage2",
        "projectB",
        "projectBCharts",
        "projectBSessions",
        "settings",
      ],
    },
    { event: "daily_activity_updated", payload: null, expected: ["heatmap90"] },
    {
      event: "project:updated",
      payload: { id: "a-1" },
      expected: [
        "heatmap30",
        "heatmap90",
        "portfolio",
        "projectA",
        "projectACharts",
        "projectAMilestones",
        "projectAPhasePanel",
        "projectASessionsPage1",
        "projectASessionsPage2",
      ],
    },
    { event: "project:updated", payload: { id: 7 }, expected: [] },
    { event: "project:updated", payload: null, expected: [] },
    {
      event: "session:new",
      payload: { id: "claude:s1", projectId: "a-1" },
      expected: [
        "globalCharts",
        "globalSessions",
        "heatmap30",
        "heatmap90",
        "portfolio",
        "projectACharts",
        "projectASessionsPage1",
        "projectASessionsPage2",
      ],
    },
    {
      event: "session:new",
      payload: { id: "codex:s2", projectId: null },
      expected: ["globalCharts", "globalSessions", "heatmap30", "heatmap90", "portfolio"],
    },
    { event: "watcher:status-changed", payload: { event: "watcher:status-changed" }, expected: ["watcherStatus"] },
    { event: "trayNavigate", payload: { route: "/settings" }, expected: [] },
    { event: "boot-ready", payload: { cachePath: "/x" }, expected: [] },
  ];

  for (const { event, payload, expected } of cases) {
    it(`${event} ${JSON.stringify(payload)}`, async () => {
      expect(await emitAndCollect(event, payload)).toEqual(expected);
    });
  }
});

describe("subscription", () => {
  it("registers nothing without the desktop shell", () => {
    const unsubscribe = subscribeAppEvents(new QueryClient());
    expect(typeof unsubscribe).toBe("function");
    unsubscribe();
  });

  it("removes every listener on clean-up, also those whose registration completes afterwards", async () => {
    const bridge: FakeBridge = installFakeBridge();
    const unsubscribe = subscribeAppEvents(new QueryClient());
    // Registration has not completed yet: the clean-up must still remove each listener once it has.
    unsubscribe();
    await Promise.resolve();
    await Promise.resolve();
    expect(bridge.listenerCount()).toBe(0);

    const again = subscribeAppEvents(new QueryClient());
    await waitFor(() => expect(bridge.listenerCount()).toBe(6));
    again();
    expect(bridge.listenerCount()).toBe(0);
  });

  it("fetches nothing for data that no event names", async () => {
    const bridge = installFakeBridge().answer("get_boot_status", bootStatus);
    const { queryClient } = renderApp("/", createQueryClient());
    await waitFor(() => expect(queryClient.getQueryData(["bootStatus"])).toEqual(bootStatus));
    await waitFor(() => expect(bridge.listenerCount()).toBe(6));
    const before = bridge.callsOf("get_boot_status").length;

    bridge.emit("settings-changed", {});
    await Promise.resolve();
    expect(bridge.callsOf("get_boot_status")).toHaveLength(before);
  });

  it("refetches the mounted project view when its project is updated, not for another project", async () => {
    let name = "Alpha";
    const bridge = installFakeBridge().on("get_project", (args) => projectSummary(String(args.projectId), name));
    renderApp("/project/a-1");
    await screen.findByRole("heading", { level: 1, name: "Alpha" });
    await waitFor(() => expect(bridge.listenerCount()).toBe(6));

    name = "Alpha renamed";
    bridge.emit("project:updated", { id: "b-2" });
    await Promise.resolve();
    expect(bridge.callsOf("get_project")).toHaveLength(1);

    bridge.emit("project:updated", { id: "a-1" });
    expect(await screen.findByRole("heading", { level: 1, name: "Alpha renamed" })).toBeInTheDocument();
    expect(bridge.callsOf("get_project")).toHaveLength(2);
  });

  it("logs a failed registration instead of throwing", async () => {
    const bridge = installFakeBridge();
    vi.spyOn(bridge, "listen").mockImplementation(() => {
      throw new Error("no events");
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const unsubscribe = subscribeAppEvents(new QueryClient());
    await waitFor(() => expect(log).toHaveBeenCalledTimes(6));
    unsubscribe();
  });
});
