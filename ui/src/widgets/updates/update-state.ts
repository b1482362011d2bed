// The update panel's states and the three steps behind its buttons. Nothing here checks on its own: a check runs
// only when the user asks. A failure whose text mentions "signature" or "verif" is shown as a verification failure.
import { hasShellBridge } from "../../lib/bridge";
import { checkForUpdate, type UpdateOffer } from "./api/check-for-update";
import { restartApp } from "./api/restart-app";

export const CHECK_FAILED_TEXT =
  "Update check failed. The dashboard will keep running on this version; check your network or try again later.";
export const INSTALL_FAILED_TEXT =
  "Update install failed. The dashboard will keep running on this version; try again later.";
export const VERIFICATION_FAILED_TEXT =
  "Update could not be verified. The dashboard will stay on the current version.";
export const UP_TO_DATE_TEXT =
  "You are running the latest stable version. Updates are checked only when you ask.";

export type UpdatePanelState =
  | { state: "up_to_date" }
  | { state: "checking" }
  | { state: "available"; update: UpdateOffer; version: string; body: string | null }
  | { state: "installing"; update: UpdateOffer }
  | { state: "restart_ready"; update: UpdateOffer }
  | { state: "error"; message?: string; source?: "check" | "install" }
  | { state: "signature_error"; message?: string };

export type CheckResult = UpdatePanelState | { state: "unsupported" };

export const isSignatureFailure = (text: string) => /signature|verif/i.test(text);

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** One check: an offer, nothing newer, or a failure sorted into verification and other problems. */
export async function checkForUpdates(): Promise<CheckResult> {
  if (!hasShellBridge()) return { state: "unsupported" };
  try {
    const offer = await checkForUpdate();
    if (!offer) return { state: "up_to_date" };
    return { state: "available", update: offer, version: offer.version, body: offer.body };
  } catch (error) {
    if (isSignatureFailure(failureText(error))) {
      return { state: "signature_error", message: VERIFICATION_FAILED_TEXT };
    }
    return { state: "error", message: CHECK_FAILED_TEXT };
  }
}

/** Downloads, checks and installs the offer, then restarts into it; rejects when either step fails. */
export async function installAndRelaunch(update: UpdateOffer | null | undefined): Promise<void> {
  if (!update) return;
  await update.downloadAndInstall(() => undefined);
  await restartApp();
}
