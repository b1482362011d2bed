// The texts a project card derives from its record: the rounded progress, the phase line and the relative time
// of the latest activity (whole seconds since the Unix epoch, compared with the current time in seconds).
import type { PortfolioProject } from "../../types/api";

/** `milestoneProgressPct` rounded to a whole number and limited to 0..100; null or not finite reads 0. */
export function progressPercent(pct: number | null | undefined): number {
  if (typeof pct !== "number" || !Number.isFinite(pct)) return 0;
  return Math.min(100, Math.max(0, Math.round(pct)));
}

export function phaseLine(project: Pick<PortfolioProject, "currentPhaseNumber" | "currentPhaseName">): string {
  const { currentPhaseNumber: number, currentPhaseName: name } = project;
  return number && name ? `Phase ${number}: ${name}` : "Phase not available";
}

/** "3d ago", "2h ago", "5m ago", "Just now" (also for a time in the future), or "No activity yet" for none or 0. */
export function relativeActivityLabel(
  project: Pick<PortfolioProject, "lastActivityAt" | "lastScannedAt">,
  nowMs: number = Date.now(),
): string {
  const value = project.lastActivityAt ?? project.lastScannedAt;
  if (typeof value !== "number" || !Number.isFinite(value) || value === 0) return "No activity yet";
  const seconds = Math.max(0, Math.floor(nowMs / 1000) - value);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (days > 0) return `${days}d ago`;
  if (hours > 0) return `${hours}h ago`;
  if (minutes > 0) return `${minutes}m ago`;
  return "Just now";
}
