// Retries and mutations: a failed query is tried four times in all (waits of 1 s, 2 s and 4 s) before its view
// sees the error; mutations are never retried and refresh only after success.
import { useQuery } from "@tanstack/react-query";
import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fake-bridge";
import { settings, storeError } from "../test/fixtures";
import { invalidatedKeys as invalidated, seededClient as seeded, wrapperFor } from "../test/query-cache";
import { settingsQueryOptions } from "./api/get-settings";
import { useSaveSettingsMutation } from "./api/save-settings";
import { errorMessage } from "./errors";
import { createQueryClient, retryDelay } from "./query-client";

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

});

describe("mutations", () => {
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

});
