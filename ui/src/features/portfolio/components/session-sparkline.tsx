// A card's seven-day session trend: a caption and a small SVG bar chart (no axes, grid or tooltip) whose bars are
// one path, so two hundred cards add few elements each. The bars' geometry is `sparklineBars`.
import { formatCount } from "../../../lib/format";
import type { PortfolioProject } from "../../../types/api";
import { SPARKLINE_HEIGHT, SPARKLINE_WIDTH, sparklineBars, sparklinePath } from "../portfolio-format";

export function SessionSparkline({ project }: { project: Pick<PortfolioProject, "sessionsLast7d" | "sessionSparkline7d"> }) {
  const bars = sparklineBars(project.sessionSparkline7d);
  const label = `${formatCount(project.sessionsLast7d)} sessions in the last 7 days`;
  return (
    <div className="session-sparkline">
      {project.sessionsLast7d > 0 ? "7d sessions" : "No sessions in 7d"}
      <span className="sr-only">{label}</span>
      <svg
        width={SPARKLINE_WIDTH}
        height={SPARKLINE_HEIGHT}
        viewBox={`0 0 ${SPARKLINE_WIDTH} ${SPARKLINE_HEIGHT}`}
        role="img"
        aria-label={label}
      >
        <path
          className="session-sparkline-bar"
          data-heights={bars.map((bar) => bar.height).join(" ")}
          d={sparklinePath(bars)}
        />
      </svg>
    </div>
  );
}
