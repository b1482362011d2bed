// The running version the update panel shows, from the shell's application plug-in. It is read once and kept by the
// query cache; without the desktop shell, or when the shell cannot tell, there is none.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { hasShellBridge, invoke } from "../../../lib/bridge";
import { queryKeys } from "../../../lib/query-keys";

/** The running application's version text. */
export async function appVersion(): Promise<string> {
  const version = await invoke<unknown>("plugin:app|version");
  if (typeof version !== "string") throw new Error("The application version is not a text.");
  return version;
}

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
