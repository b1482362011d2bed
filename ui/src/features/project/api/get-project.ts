import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import { markData } from "../lib/user-timing";
import type { ProjectSummary } from "../../../types/api";

/** Rejects with the store error "project not found" for an unknown id. */
export const getProject = (projectId: string) => invoke<ProjectSummary>("get_project", { projectId });

/** Disabled until the route has an id. */
export const projectQueryOptions = (projectId: string | undefined) =>
  queryOptions({
    queryKey: queryKeys.project(projectId ?? ""),
    queryFn: () => getProject(projectId ?? "").then(markData("project:summary-data")),
    enabled: Boolean(projectId),
  });

export const useProject = (projectId: string | undefined) => useQuery(projectQueryOptions(projectId));
