import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import type { AppSettings } from "../../../types/api";

export const getSettings = () => invoke<AppSettings>("get_settings");

export const settingsQueryOptions = () => queryOptions({ queryKey: queryKeys.settings(), queryFn: getSettings });

export const useSettings = () => useQuery(settingsQueryOptions());
