import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../bridge";
import { queryKeys } from "../query-keys";
import type { Portfolio } from "../../types/api";

export const getPortfolio = () => invoke<Portfolio>("get_portfolio");

export const portfolioQueryOptions = () => queryOptions({ queryKey: queryKeys.portfolio(), queryFn: getPortfolio });

export const usePortfolio = () => useQuery(portfolioQueryOptions());
