import { useMutation, useQueryClient } from "@tanstack/react-query";
import { invokeWithProgress } from "../../../lib/bridge";
import type { ProgressHandler, ProgressVariables } from "../../../lib/progress";
import { refreshKeys } from "../../../lib/query-client";
import { queryKeys } from "../../../lib/query-keys";
import type { ScanEvent, ScanSummary } from "../../../types/api";

/** Clears the stored projects and scans again; the messages are those of a scan. */
export const rebuildCache = (onMessage: ProgressHandler<ScanEvent>) =>
  invokeWithProgress<ScanSummary, ScanEvent>("rebuild_cache", onMessage);

export function useRebuildCacheMutation() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: ["rebuildCache"],
    mutationFn: (variables: ProgressVariables<ScanEvent> | void) =>
      rebuildCache(variables?.onMessage ?? (() => undefined)),
    onSuccess: () => {
      void refreshKeys(queryClient, [queryKeys.portfolio()]);
    },
  });
}
