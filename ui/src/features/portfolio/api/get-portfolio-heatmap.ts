import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { HEATMAP_DAYS, queryKeys } from "../../../lib/query-keys";
import type { HeatmapDay } from "../../../types/api";

/** One entry per calendar day, oldest first; the backend clamps `days` to 1..365. */
export const getPortfolioHeatmap = (days: number) => invoke<HeatmapDay[]>("get_portfolio_heatmap", { days });

export const portfolioHeatmapQueryOptions = (days: number = HEATMAP_DAYS) =>
  queryOptions({ queryKey: queryKeys.portfolioHeatmap(days), queryFn: () => getPortfolioHeatmap(days) });

export const usePortfolioHeatmap = (days: number = HEATMAP_DAYS) => useQuery(portfolioHeatmapQueryOptions(days));
