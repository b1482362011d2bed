import { useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { refreshKeys } from "../../../lib/query-client";
import { queryKeys } from "../../../lib/query-keys";
import type { ClearSessionIndexResult } from "../../../types/api";

/** Deletes every indexed session and per-file index state. */
export const clearSessionIndex = () => invoke<ClearSessionIndexResult>("clear_session_index");

export function useClearSessionIndexMutation() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: ["clearSessionIndex"],
    mutationFn: clearSessionIndex,
    onSuccess: () => {
      void refreshKeys(queryClient, [
        queryKeys.portfolio(),
        queryKeys.globalSessionsAll(),
        queryKeys.globalChartsAll(),
        queryKeys.projectAll(),
      ]);
    },
  });
}
