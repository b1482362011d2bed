import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import type { WatcherStatus } from "../../../types/api";

export const getWatcherStatus = () => invoke<WatcherStatus>("get_watcher_status");

export const watcherStatusQueryOptions = () =>
  queryOptions({ queryKey: queryKeys.watcherStatus(), queryFn: getWatcherStatus });

export const useWatcherStatus = () => useQuery(watcherStatusQueryOptions());
