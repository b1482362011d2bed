import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import { markData } from "../lib/user-timing";
import type { PhasePanel } from "../../../types/api";

export const getProjectPhasePanel = (projectId: string) =>
  invoke<PhasePanel>("get_project_phase_panel", { projectId });

export const projectPhasePanelQueryOptions = (projectId: string | undefined) =>
  queryOptions({
    queryKey: queryKeys.projectPhasePanel(projectId ?? ""),
    queryFn: () => getProjectPhasePanel(projectId ?? "").then(markData("project:panel-data")),
    enabled: Boolean(projectId),
  });

export const useProjectPhasePanel = (projectId: string | undefined) =>
  useQuery(projectPhasePanelQueryOptions(projectId));
