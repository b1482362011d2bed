import { queryOptions, useQuery } from "@tanstack/react-query";
import { appVersion, hasShellBridge } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";

/** The running version, or null without the desktop shell or when the shell cannot tell. */
export async function readAppVersion(): Promise<string | null> {
  if (!hasShellBridge()) return null;
  try {
    return await appVersion();
  } catch {
    return null;
  }
}

/** Never retried: a missing version is shown as such at once. */
export const currentVersionQueryOptions = () =>
  queryOptions({ queryKey: queryKeys.currentVersion(), queryFn: readAppVersion, retry: false });

export const useCurrentVersion = () => useQuery(currentVersionQueryOptions());
