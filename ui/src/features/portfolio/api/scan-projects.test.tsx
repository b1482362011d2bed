// The scan mutation against the fake bridge: every progress message reaches the caller in order before the summary,
// and only the portfolio is refreshed.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../test/fake-bridge";
import { invalidatedKeys as invalidated, seededClient as seeded, wrapperFor } from "../../../test/query-cache";
import { useScanProjectsMutation } from "./scan-projects";

describe("mutations", () => {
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
