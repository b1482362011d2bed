import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import type { MilestoneSummary } from "../../../types/api";

export const getProjectMilestones = (projectId: string) =>
  invoke<MilestoneSummary[]>("get_project_milestones", { projectId });

export const projectMilestonesQueryOptions = (projectId: string | undefined) =>
  queryOptions({
    queryKey: queryKeys.projectMilestones(projectId ?? ""),
    queryFn: () => getProjectMilestones(projectId ?? ""),
    enabled: Boolean(projectId),
  });

export const useProjectMilestones = (projectId: string | undefined) =>
  useQuery(projectMilestonesQueryOptions(projectId));
