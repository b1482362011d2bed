import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../bridge";
import { queryKeys } from "../query-keys";
import type { AppSettings } from "../../types/api";

export const getSettings = () => invoke<AppSettings>("get_settings");

export const settingsQueryOptions = () => queryOptions({ queryKey: queryKeys.settings(), queryFn: getSettings });

export const useSettings = () => useQuery(settingsQueryOptions());
