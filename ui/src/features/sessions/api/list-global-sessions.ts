import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { GLOBAL_SESSIONS_PAGE_SIZE, queryKeys } from "../../../lib/query-keys";
import { markLatest } from "../../../lib/paint-mark";
import type {
  GlobalSessionFilters,
  GlobalSessionRow,
  SessionPage,
  SessionSortKey,
  SortDirection,
} from "../../../types/api";

export interface GlobalSessionsParams {
  /** Undefined until the view's filter record exists; the query waits for it. */
  filters: GlobalSessionFilters | undefined;
  sort?: SessionSortKey;
  direction?: SortDirection;
  page?: number;
}

/** One page of all sessions that pass the filters; the backend defaults to "startedAt", "desc", page 1. */
export const listGlobalSessions = (
  filters: GlobalSessionFilters,
  sort: SessionSortKey | undefined,
  direction: SortDirection | undefined,
  page: number | undefined,
  pageSize: number = GLOBAL_SESSIONS_PAGE_SIZE,
) =>
  invoke<SessionPage<GlobalSessionRow>>("list_global_sessions", { filters, sort, direction, page, pageSize });

export const globalSessionsQueryOptions = ({ filters, sort, direction, page }: GlobalSessionsParams) =>
  queryOptions({
    queryKey: queryKeys.globalSessions(filters ?? {}, sort, direction, page),
    queryFn: async () => {
      markLatest("sessions:list-request", { pageSize: GLOBAL_SESSIONS_PAGE_SIZE, filters });
      const result = await listGlobalSessions(filters ?? {}, sort, direction, page, GLOBAL_SESSIONS_PAGE_SIZE);
      markLatest("sessions:list-data", { rows: result.rows.length });
      return result;
    },
    enabled: filters !== undefined,
  });

export const useGlobalSessions = (params: GlobalSessionsParams) => useQuery(globalSessionsQueryOptions(params));
