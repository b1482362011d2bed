// Every backend event and what it refreshes, in one place. Each event is a reason to refetch cached data by key
// prefix, except "trayNavigate", which moves the page. Without the desktop shell nothing is registered.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { hasShellBridge, listen, type UnlistenFn } from "./bridge";
import { HEATMAP_DAYS, queryKeys } from "./query-keys";
import { refreshKeys } from "./query-client";
import { handleTrayNavigate, navigateToRoute } from "./tray-navigation";

export const APP_EVENT_NAMES = [
  "settings-changed",
  "daily_activity_updated",
  "project:updated",
  "session:new",
  "watcher:status-changed",
  "trayNavigate",
] as const;

export type AppEventName = (typeof APP_EVENT_NAMES)[number];

function stringField(payload: unknown, key: string): string | null {
  if (!payload || typeof payload !== "object") return null;
  const value = (payload as Record<string, unknown>)[key];
  return typeof value === "string" ? value : null;
}

/** The key prefixes that one refresh event invalidates (empty when its payload asks for nothing). */
export function refreshPrefixesFor(event: Exclude<AppEventName, "trayNavigate">, payload: unknown): QueryKey[] {
  switch (event) {
    case "settings-changed":
      return [queryKeys.settings(), queryKeys.portfolio(), queryKeys.projectAll()];
    case "daily_activity_updated":
      return [queryKeys.portfolioHeatmap(HEATMAP_DAYS)];
    case "project:updated": {
      const projectId = stringField(payload, "id");
      if (projectId === null) return [];
      return [queryKeys.portfolio(), queryKeys.project(projectId), queryKeys.portfolioHeatmapAll()];
    }
    case "session:new": {
      const prefixes: QueryKey[] = [
        queryKeys.portfolio(),
        queryKeys.globalSessionsAll(),
        queryKeys.globalChartsAll(),
        queryKeys.portfolioHeatmapAll(),
      ];
      const projectId = stringField(payload, "projectId");
      if (projectId !== null) {
        prefixes.push(queryKeys.projectSessionsAll(projectId), queryKeys.projectChartsAll(projectId));
      }
      return prefixes;
    }
    case "watcher:status-changed":
      return [queryKeys.watcherStatus()];
  }
}

/** Reacts to one event: refreshes its keys together, or navigates for "trayNavigate". */
export function handleAppEvent(
  queryClient: QueryClient,
  event: AppEventName,
  payload: unknown,
  navigate: (route: string) => void = navigateToRoute,
): Promise<void> {
  if (event === "trayNavigate") {
    handleTrayNavigate(payload, navigate);
    return Promise.resolve();
  }
  return refreshKeys(queryClient, refreshPrefixesFor(event, payload));
}

/**
 * Listens to the six events. Returns a clean-up that removes each listener as soon as its registration has
 * completed (at once for those already registered).
 */
export function subscribeAppEvents(
  queryClient: QueryClient,
  navigate: (route: string) => void = navigateToRoute,
): () => void {
  if (!hasShellBridge()) return () => undefined;

  let disposed = false;
  const unlisteners: UnlistenFn[] = [];
  for (const name of APP_EVENT_NAMES) {
    listen(name, ({ payload }) => {
      void handleAppEvent(queryClient, name, payload, navigate);
    }).then(
      (unlisten) => {
        if (disposed) unlisten();
        else unlisteners.push(unlisten);
      },
      (error: unknown) => console.error(`listening to "${name}" failed`, error),
    );
  }
  return () => {
    disposed = true;
    for (const unlisten of unlisteners.splice(0)) unlisten();
  };
}
