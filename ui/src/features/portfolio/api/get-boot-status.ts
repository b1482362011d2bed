import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";
import type { BootStatus } from "../../../types/api";

export const getBootStatus = () => invoke<BootStatus>("get_boot_status");

export const bootStatusQueryOptions = () =>
  queryOptions({ queryKey: queryKeys.bootStatus(), queryFn: getBootStatus });

export const useBootStatus = () => useQuery(bootStatusQueryOptions());
