// Retries and mutations: a failed query is tried four times in all (waits of 1 s, 2 s and 4 s) before its view
// sees the error; the version query and mutations are never retried; mutations refresh only after success.
import { QueryClientProvider, useQuery, type QueryClient } from "@tanstack/react-query";
import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { useCurrentVersion } from "../features/settings/api/get-current-version";
import { settingsQueryOptions } from "../features/settings/api/get-settings";
import { useSaveSettingsMutation } from "../features/settings/api/save-settings";
import { useScanProjectsMutation } from "../features/portfolio/api/scan-projects";
import { installFakeBridge } from "../test/fake-bridge";
import { settings, storeError } from "../test/fixtures";
import { errorMessage } from "./errors";
import { createQueryClient, retryDelay } from "./query-client";
import { queryKeys } from "./query-keys";

function wrapperFor(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

function SettingsProbe() {
  const query = useQuery(settingsQueryOptions());
  if (query.isError) return <p role="alert">{errorMessage(query.error, "Settings could not be loaded.")}</p>;
  return <p>{query.data ? query.data.scanRoots.join(",") : "loading"}</p>;
}

describe("query retries", () => {
  it("waits 1 s, 2 s and 4 s between tries, capped at 30 s", () => {
    expect([0, 1, 2, 3, 4, 5, 6].map(retryDelay)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
  });

  it("shows data that arrives on the third retry, and the error only after the third retry failed", async () => {
    vi.useFakeTimers();
    let failures = 3;
    const bridge = installFakeBridge().on("get_settings", () =>
      failures-- > 0 ? Promise.reject(storeError("database is locked")) : settings,
    );
    render(<SettingsProbe />, { wrapper: wrapperFor(createQueryClient()) });

    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf("get_settings")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(bridge.callsOf("get_settings")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(bridge.callsOf("get_settings")).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(bridge.callsOf("get_settings")).toHaveLength(3);
    expect(screen.getByText("loading")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(bridge.callsOf("get_settings")).toHaveLength(4);
    await act(() => vi.advanceTimersByTimeAsync(10)); // the cache notifies its views on the next tick
    expect(screen.getByText("~/Documents")).toBeInTheDocument();
  });

  it("hands the view the AppError's message after four failed tries", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge().on("get_settings", () => Promise.reject(storeError("database is locked")));
    render(<SettingsProbe />, { wrapper: wrapperFor(createQueryClient()) });
    await act(() => vi.advanceTimersByTimeAsync(6990));
    expect(bridge.callsOf("get_settings")).toHaveLength(3);
    expect(screen.queryByRole("alert")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(bridge.callsOf("get_settings")).toHaveLength(4);
    await act(() => vi.advanceTimersByTimeAsync(10)); // the cache notifies its views on the next tick
    expect(screen.getByRole("alert")).toHaveTextContent("database is locked");
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(bridge.callsOf("get_settings")).toHaveLength(4);
  });

  it("refetches what a view shows when the window becomes visible again", async () => {
    const bridge = installFakeBridge().answer("get_settings", settings);
    render(<SettingsProbe />, { wrapper: wrapperFor(createQueryClient()) });
    await screen.findByText("~/Documents");
    const setVisibility = (state: DocumentVisibilityState) => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
      window.dispatchEvent(new Event("visibilitychange"));
    };
    setVisibility("hidden");
    setVisibility("visible");
    await waitFor(() => expect(bridge.callsOf("get_settings")).toHaveLength(2));
    delete (document as { visibilityState?: unknown }).visibilityState;
  });

  it("never retries the application version and reads a failure as no version", async () => {
    const bridge = installFakeBridge().on("plugin:app|version", () => Promise.reject("no version"));
    const { result } = renderHook(useCurrentVersion, { wrapper: wrapperFor(createQueryClient()) });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(result.current.data).toBeNull();
    expect(bridge.callsOf("plugin:app|version")).toHaveLength(1);
  });

  it("reads no version without the desktop shell", async () => {
    const { result } = renderHook(useCurrentVersion, { wrapper: wrapperFor(createQueryClient()) });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(result.current.data).toBeNull();
  });
});

describe("mutations", () => {
  function seeded() {
    const client = createQueryClient();
    for (const key of [
      queryKeys.settings(),
      queryKeys.portfolio(),
      queryKeys.project("a-1"),
      queryKeys.watcherStatus(),
    ]) {
      client.setQueryData(key, {});
    }
    return client;
  }
  const invalidated = (client: QueryClient) =>
    client
      .getQueryCache()
      .getAll()
      .filter((query) => query.state.isInvalidated)
      .map((query) => query.queryKey[0]);

  it("save_settings refreshes settings, portfolio and projects after success", async () => {
    const bridge = installFakeBridge().answer("save_settings", settings);
    const client = seeded();
    const { result } = renderHook(useSaveSettingsMutation, { wrapper: wrapperFor(client) });
    await act(() => result.current.mutateAsync(settings));
    expect(bridge.callsOf("save_settings")[0]?.args).toEqual({ input: settings });
    expect(invalidated(client).sort()).toEqual(["portfolio", "project", "settings"]);
  });

  it("a failed save refreshes nothing and is not retried", async () => {
    vi.useFakeTimers();
    const error = { kind: "invalidScanRoot", message: "too broad", path: "/home/dev", reason: "too broad" };
    const bridge = installFakeBridge().on("save_settings", () => Promise.reject(error));
    const client = seeded();
    const { result } = renderHook(useSaveSettingsMutation, { wrapper: wrapperFor(client) });
    await act(async () => {
      await expect(result.current.mutateAsync(settings)).rejects.toEqual(error);
    });
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(bridge.callsOf("save_settings")).toHaveLength(1);
    expect(invalidated(client)).toEqual([]);
  });

  it("scan_projects hands every progress message to the caller in order, then refreshes the portfolio", async () => {
    const messages = [
      { event: "started", data: { root_count: 1 } },
      { event: "rootStarted", data: { root_path: "/home/dev/Documents" } },
      { event: "projectFound", data: { project_id: "a-1", project_name: "a", root_path: "/home/dev/Documents/a" } },
      { event: "projectParsed", data: { project_id: "a-1", project_name: "a" } },
      { event: "finished", data: { discovered_count: 1, parsed_count: 1, error_count: 0 } },
    ];
    installFakeBridge().on("scan_projects", (args, fake) => {
      fake.deliver(args.onEvent, messages, [4, 1, 3, 0, 2]);
      return { discoveredCount: 1, parsedCount: 1, errorCount: 0 };
    });
    const client = seeded();
    const { result } = renderHook(useScanProjectsMutation, { wrapper: wrapperFor(client) });
    const seen: unknown[] = [];
    let summary: unknown;
    await act(async () => {
      summary = await result.current.mutateAsync({ onMessage: (m) => seen.push(m) });
      expect(seen).toEqual(messages);
    });
    expect(summary).toEqual({ discoveredCount: 1, parsedCount: 1, errorCount: 0 });
    expect(invalidated(client)).toEqual(["portfolio"]);
  });
});
