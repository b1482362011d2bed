// The settings view's pure rules: root normalisation, the bar-count clamp, reading a save's rejection, and the
// watcher's reason texts. A missing shell is recognised by "invoke" or "window.vesk" in the rejection, never by
// the bare word "vesk", which also appears in paths such as ~/vesk-work.
import type { AppSettings, WatchRootStatus } from "../../types/api";

export const DEFAULT_SCAN_ROOT = "~/Documents";

export const DEFAULT_SETTINGS: AppSettings = {
  scanRoots: [DEFAULT_SCAN_ROOT],
  hiddenProjectIds: [],
  trayHiddenProjectIds: [],
  autostartEnabled: false,
  trayBarMaxProjects: 8,
  trayBarSort: "recent_activity",
  globalSessionsDefaultRange: "7d",
};

export const INVALID_ROOT_ADVICE =
  "This scan root is too broad. Choose a specific folder inside your home directory, such as ~/Documents or a project workspace.";
export const NO_SHELL_SAVE_TEXT =
  "Settings can be saved only in the Vesk Dashboard desktop app. A browser preview can edit this form but cannot keep the settings.";
export const AUTOSTART_SAVE_TEXT =
  "Launch on login could not be updated. The setting was not changed; try again from the desktop app.";
export const UNKNOWN_SAVE_ERROR_TEXT =
  "Settings could not be saved. Open the Vesk Dashboard window and try again.";

export function normalizeScanRoots(texts: readonly string[]): string[] {
  const roots = texts.map((text) => text.trim()).filter((text) => text.length > 0);
  return roots.length > 0 ? roots : [DEFAULT_SCAN_ROOT];
}

export function clampTrayBarCount(value: number): number {
  if (!Number.isFinite(value)) return 8;
  return Math.min(16, Math.max(1, Math.trunc(value)));
}

export interface InvalidScanRootError {
  kind: "invalidScanRoot";
  message: string;
  path: string;
  reason: string;
}

export function invalidScanRootError(error: unknown): InvalidScanRootError | null {
  if (!error || typeof error !== "object") return null;
  const candidate = error as { kind?: unknown; message?: unknown; path?: unknown; reason?: unknown };
  if (candidate.kind !== "invalidScanRoot" || typeof candidate.path !== "string" || candidate.path.length === 0) {
    return null;
  }
  return {
    kind: "invalidScanRoot",
    message: typeof candidate.message === "string" && candidate.message ? candidate.message : INVALID_ROOT_ADVICE,
    path: candidate.path,
    reason: typeof candidate.reason === "string" ? candidate.reason : "",
  };
}

export function saveErrorText(error: unknown): string {
  const message = error && typeof error === "object" ? (error as { message?: unknown }).message : undefined;
  if (typeof message !== "string" || message.length === 0) return UNKNOWN_SAVE_ERROR_TEXT;
  const lower = message.toLowerCase();
  if (lower.includes("invoke") || lower.includes("window.vesk")) return NO_SHELL_SAVE_TEXT;
  if (lower.includes("autostart")) return AUTOSTART_SAVE_TEXT;
  return message;
}

export function watchReasonText(category: WatchRootStatus["reasonCategory"] | string | undefined): string {
  switch (category) {
    case "permission":
      return "Permission denied";
    case "watchLimit":
      return "System watch limit reached";
    case "filesystem":
      return "Filesystem does not support native watching";
    default:
      return "Native watcher unavailable";
  }
}
