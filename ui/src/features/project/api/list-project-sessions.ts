import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { PROJECT_SESSIONS_PAGE_SIZE, queryKeys } from "../../../lib/query-keys";
import type { ProjectSessionRow, SessionPage, SessionSortKey, SortDirection } from "../../../types/api";

export interface ProjectSessionsParams {
  projectId: string;
  sort?: SessionSortKey;
  direction?: SortDirection;
  page?: number;
}

/** One page of a project's sessions; the backend defaults to "startedAt", "desc", page 1. */
export const listProjectSessions = (
  projectId: string,
  sort: SessionSortKey | undefined,
  direction: SortDirection | undefined,
  page: number | undefined,
  pageSize: number = PROJECT_SESSIONS_PAGE_SIZE,
) =>
  invoke<SessionPage<ProjectSessionRow>>("list_project_sessions", { projectId, sort, direction, page, pageSize });

export const projectSessionsQueryOptions = ({ projectId, sort, direction, page }: ProjectSessionsParams) =>
  queryOptions({
    queryKey: queryKeys.projectSessions(projectId, sort, direction, page),
    queryFn: () => listProjectSessions(projectId, sort, direction, page, PROJECT_SESSIONS_PAGE_SIZE),
    enabled: projectId.length > 0,
  });

export const useProjectSessions = (params: ProjectSessionsParams) => useQuery(projectSessionsQueryOptions(params));
