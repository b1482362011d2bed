// Every project's chart colour, settled once over the ids of the portfolio (visible and hidden projects) so that
// each view draws a project alike. The ids are selected from the one cached portfolio answer; their list keeps its
// identity while the ids stay the same, so a refetch after new sessions colours nothing anew.
import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { portfolioQueryOptions } from "../../lib/api/get-portfolio";
import type { Portfolio } from "../../types/api";
import { portfolioColours } from "./palette";

const portfolioIds = (portfolio: Portfolio) =>
  [...(portfolio.projects ?? []), ...(portfolio.hiddenProjects ?? [])].map((p) => p.id).sort();

/** The portfolio's project colours, or none while the portfolio has not loaded (each id then takes its own). */
export function usePortfolioColours(): ReadonlyMap<string, string> | undefined {
  const ids = useQuery({ ...portfolioQueryOptions(), select: portfolioIds }).data;
  return useMemo(() => (ids === undefined ? undefined : portfolioColours(ids)), [ids]);
}
