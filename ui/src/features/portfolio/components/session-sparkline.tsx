// A card's seven-day session trend: a caption and a small hand-drawn SVG bar chart (no axes, grid or tooltip).
// The scale runs from 0 to the larger of 1 and the highest count, and every bar is at least 4 px tall, so a week
// without sessions still reads as seven equal stubs.
import { formatCount } from "../../../lib/format";
import type { PortfolioProject } from "../../../types/api";

const WIDTH = 56;
const HEIGHT = 24;
const GAP = 2;
const MIN_BAR = 4;
const RADIUS = 2;

/** A bar with 2 px rounded top corners. */
function barPath(x: number, width: number, height: number): string {
  const r = Math.min(RADIUS, width / 2, height);
  const top = HEIGHT - height;
  return (
    `M${x},${HEIGHT}V${top + r}Q${x},${top} ${x + r},${top}` +
    `H${x + width - r}Q${x + width},${top} ${x + width},${top + r}V${HEIGHT}Z`
  );
}

export function SessionSparkline({ project }: { project: Pick<PortfolioProject, "sessionsLast7d" | "sessionSparkline7d"> }) {
  const points = Array.isArray(project.sessionSparkline7d) ? project.sessionSparkline7d : [];
  const counts = points.map((point) => (Number.isFinite(point?.count) && point.count > 0 ? point.count : 0));
  const top = Math.max(1, ...counts);
  const barWidth = points.length > 0 ? (WIDTH - GAP * (points.length - 1)) / points.length : 0;
  const label = `${formatCount(project.sessionsLast7d)} sessions in the last 7 days`;
  return (
    <div className="session-sparkline">
      <span className="session-sparkline-caption">
        {project.sessionsLast7d > 0 ? "7d sessions" : "No sessions in 7d"}
        <span className="sr-only">{label}</span>
      </span>
      <svg width={WIDTH} height={HEIGHT} viewBox={`0 0 ${WIDTH} ${HEIGHT}`} role="img" aria-label={label}>
        {counts.map((count, i) => (
          <path
            key={i}
            className="session-sparkline-bar"
            data-height={Math.max(MIN_BAR, (count / top) * HEIGHT)}
            d={barPath(i * (barWidth + GAP), barWidth, Math.max(MIN_BAR, (count / top) * HEIGHT))}
          />
        ))}
      </svg>
    </div>
  );
}
