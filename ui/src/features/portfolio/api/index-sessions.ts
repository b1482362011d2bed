import { useMutation, useQueryClient } from "@tanstack/react-query";
import { invokeWithProgress } from "../../../lib/bridge";
import type { ProgressHandler, ProgressVariables } from "../../../lib/progress";
import { refreshKeys } from "../../../lib/query-client";
import { HEATMAP_DAYS, queryKeys } from "../../../lib/query-keys";
import type { SessionIndexEvent, SessionIndexSummary } from "../../../types/api";

/** Indexes the agents' session logs; each progress message reaches `onMessage` in order. */
export const indexSessions = (onMessage: ProgressHandler<SessionIndexEvent>) =>
  invokeWithProgress<SessionIndexSummary, SessionIndexEvent>("index_sessions", onMessage);

export function useIndexSessionsMutation() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: ["indexSessions"],
    mutationFn: (variables: ProgressVariables<SessionIndexEvent> | void) =>
      indexSessions(variables?.onMessage ?? (() => undefined)),
    onSuccess: () => {
      void refreshKeys(queryClient, [queryKeys.portfolio(), queryKeys.portfolioHeatmap(HEATMAP_DAYS)]);
    },
  });
}
