import { useMutation, useQueryClient } from "@tanstack/react-query";
import { invokeWithProgress } from "../../../lib/bridge";
import type { ProgressHandler, ProgressVariables } from "../../../lib/progress";
import { refreshKeys } from "../../../lib/query-client";
import { queryKeys } from "../../../lib/query-keys";
import type { ScanEvent, ScanSummary } from "../../../types/api";

/** Walks the scan roots and stores every project found; each progress message reaches `onMessage` in order. */
export const scanProjects = (onMessage: ProgressHandler<ScanEvent>) =>
  invokeWithProgress<ScanSummary, ScanEvent>("scan_projects", onMessage);

export function useScanProjectsMutation() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: ["scanProjects"],
    mutationFn: (variables: ProgressVariables<ScanEvent> | void) =>
      scanProjects(variables?.onMessage ?? (() => undefined)),
    onSuccess: () => {
      void refreshKeys(queryClient, [queryKeys.portfolio()]);
    },
  });
}
