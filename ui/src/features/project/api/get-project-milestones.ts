import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import { markData } from "../lib/user-timing";
import type { MilestoneSummary } from "../../../types/api";

export const getProjectMilestones = (projectId: string) =>
  invoke<MilestoneSummary[]>("get_project_milestones", { projectId });

export const projectMilestonesQueryOptions = (projectId: string | undefined) =>
  queryOptions({
    queryKey: queryKeys.projectMilestones(projectId ?? ""),
    queryFn: () => getProjectMilestones(projectId ?? "").then(markData("project:milestones-data")),
    enabled: Boolean(projectId),
  });

export const useProjectMilestones = (projectId: string | undefined) =>
  useQuery(projectMilestonesQueryOptions(projectId));
