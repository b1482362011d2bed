// What a project card derives from its record: the rounded progress, the phase line, the relative time of the
// latest activity (whole seconds since the Unix epoch, compared with the current time in seconds) and the bars of
// its seven-day sparkline.
import { UNKNOWN_TIME, dateOf } from "../../lib/format";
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

/**
 * "3d ago", "2h ago", "5m ago", "Just now" (also for a time in the future), "No activity yet" for none or 0, and
 * "Unknown" for a time no date can hold.
 */
export function relativeActivityLabel(
  project: Pick<PortfolioProject, "lastActivityAt" | "lastScannedAt">,
  nowMs: number = Date.now(),
): string {
  const value = project.lastActivityAt ?? project.lastScannedAt;
  if (typeof value !== "number" || value === 0) return "No activity yet";
  if (dateOf(value * 1000) === undefined) return UNKNOWN_TIME;
  const seconds = Math.max(0, Math.floor(nowMs / 1000) - value);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (days > 0) return `${days}d ago`;
  if (hours > 0) return `${hours}h ago`;
  if (minutes > 0) return `${minutes}m ago`;
  return "Just now";
}

export const SPARKLINE_WIDTH = 56;
export const SPARKLINE_HEIGHT = 24;
const SPARKLINE_GAP = 2;
const SPARKLINE_MIN_BAR = 4;
const SPARKLINE_RADIUS = 2;

/** One bar of a sparkline: its left edge, width and height in pixels (standing on the bottom edge). */
export interface SparklineBar {
  x: number;
  width: number;
  height: number;
}

/**
 * The bars of a seven-day sparkline: one per entry in order, the scale from 0 to the larger of 1 and the highest
 * count, every bar (a zero or missing count included) at least 4 px tall.
 */
export function sparklineBars(points: PortfolioProject["sessionSparkline7d"] | null | undefined): SparklineBar[] {
  const list = Array.isArray(points) ? points : [];
  const counts = list.map((point) => (Number.isFinite(point?.count) && point.count > 0 ? point.count : 0));
  const top = Math.max(1, ...counts);
  const width = counts.length > 0 ? (SPARKLINE_WIDTH - SPARKLINE_GAP * (counts.length - 1)) / counts.length : 0;
  return counts.map((count, i) => ({
    x: i * (width + SPARKLINE_GAP),
    width,
    height: Math.max(SPARKLINE_MIN_BAR, (count / top) * SPARKLINE_HEIGHT),
  }));
}

/** All bars as one path, each with 2 px rounded top corners and a square foot. */
export function sparklinePath(bars: readonly SparklineBar[]): string {
  return bars
    .map(({ x, width, height }) => {
      const r = Math.min(SPARKLINE_RADIUS, width / 2, height);
      const top = SPARKLINE_HEIGHT - height;
      return (
        `M${x},${SPARKLINE_HEIGHT}V${top + r}Q${x},${top} ${x + r},${top}` +
        `H${x + width - r}Q${x + width},${top} ${x + width},${top + r}V${SPARKLINE_HEIGHT}Z`
      );
    })
    .join("");
}
