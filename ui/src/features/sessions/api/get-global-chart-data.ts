import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import type { GlobalChartData, GlobalSessionFilters } from "../../../types/api";
import { markLatest } from "../../../lib/paint-mark";

export const getGlobalChartData = (filters: GlobalSessionFilters) =>
  invoke<GlobalChartData>("get_global_chart_data", { filters });

/** Disabled until the view's filter record exists. */
export const globalChartDataQueryOptions = (filters: GlobalSessionFilters | undefined) =>
  queryOptions({
    queryKey: queryKeys.globalCharts(filters ?? {}),
    queryFn: async () => {
      markLatest("sessions:charts-request", { filters });
      const result = await getGlobalChartData(filters ?? {});
      markLatest("sessions:charts-data");
      return result;
    },
    enabled: filters !== undefined,
  });

export const useGlobalChartData = (filters: GlobalSessionFilters | undefined) =>
  useQuery(globalChartDataQueryOptions(filters));
