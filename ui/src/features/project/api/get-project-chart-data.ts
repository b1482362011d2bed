import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import { markData } from "../lib/user-timing";
import type { ChartRange, ProjectChartData } from "../../../types/api";

/** The backend uses "30d" when no range is given. */
export const getProjectChartData = (projectId: string, range: ChartRange | undefined) =>
  invoke<ProjectChartData>("get_project_chart_data", { projectId, range });

export const projectChartDataQueryOptions = (projectId: string | undefined, range: ChartRange | undefined) =>
  queryOptions({
    queryKey: queryKeys.projectCharts(projectId ?? "", range),
    queryFn: () => getProjectChartData(projectId ?? "", range).then(markData("project:charts-data", { range })),
    enabled: Boolean(projectId),
  });

export const useProjectChartData = (projectId: string | undefined, range: ChartRange | undefined) =>
  useQuery(projectChartDataQueryOptions(projectId, range));
