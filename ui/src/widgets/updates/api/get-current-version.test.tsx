// The running version's query: read once, never retried, and none when it cannot be had.
import { renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/query-client";
import { installFakeBridge } from "../../../test/fake-bridge";
import { wrapperFor } from "../../../test/query-cache";
import { useCurrentVersion } from "./get-current-version";

describe("query retries", () => {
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
