// The update panel's state machine: check, install, restart and later. The panel starts "up_to_date" each time
// the settings view opens and performs no request until asked.
import { useCallback, useState } from "react";
import type { UpdateOffer } from "./api/check-for-update";
import { restartApp } from "./api/restart-app";
import { useCurrentVersion } from "./api/get-current-version";
import {
  CHECK_FAILED_TEXT,
  checkForUpdates,
  INSTALL_FAILED_TEXT,
  installAndRelaunch,
  type UpdatePanelState,
} from "./update-state";

export function useUpdatePanel() {
  const version = useCurrentVersion();
  const [state, setState] = useState<UpdatePanelState>({ state: "up_to_date" });

  const check = useCallback(async () => {
    setState({ state: "checking" });
    try {
      const result = await checkForUpdates();
      setState(result.state === "unsupported" ? { state: "up_to_date" } : result);
    } catch (error) {
      console.error("Update check failed", error);
      setState({ state: "error", message: CHECK_FAILED_TEXT, source: "check" });
    }
  }, []);

  const install = useCallback(async (update: UpdateOffer) => {
    setState({ state: "installing", update });
    try {
      await installAndRelaunch(update);
      setState({ state: "restart_ready", update });
    } catch (error) {
      console.error("Update install failed", error);
      setState({ state: "error", message: INSTALL_FAILED_TEXT, source: "install" });
    }
  }, []);

  // The update is installed already: a restart is all that is left. A failure leaves the state as it is.
  const restart = useCallback(async () => {
    try {
      await restartApp();
    } catch (error) {
      console.error("Restart failed", error);
    }
  }, []);

  const later = useCallback(() => {
    if (state.state === "available" || state.state === "restart_ready") void state.update.close();
    setState({ state: "up_to_date" });
  }, [state]);

  // Until the version call has answered there is no version yet, and none missing either.
  return { version: version.data ?? null, versionPending: version.isPending, state, check, install, restart, later };
}
