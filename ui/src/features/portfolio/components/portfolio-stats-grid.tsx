// The day's four counts; each value carries its fully grouped number as tooltip ("Tokens today" is compact).
import { memo } from "react";
import { formatCompact, formatCount } from "../../../lib/format";
import type { PortfolioStats } from "../../../types/api";

export const PortfolioStatsGrid = memo(function PortfolioStatsGrid({ stats }: { stats: PortfolioStats }) {
  const cells = [
    { label: "Projects tracked", value: stats.projectsTracked, text: formatCount(stats.projectsTracked) },
    { label: "Active milestones", value: stats.activeMilestones, text: formatCount(stats.activeMilestones) },
    { label: "Sessions today", value: stats.sessionsToday, text: formatCount(stats.sessionsToday) },
    { label: "Tokens today", value: stats.tokensToday, text: formatCompact(stats.tokensToday) },
  ];
  return (
    <dl className="portfolio-stats" aria-label="Portfolio stats">
      {cells.map(({ label, value, text }) => (
        <div key={label} className="portfolio-stat">
          <dt>{label}</dt>
          <dd title={formatCount(value)}>{text}</dd>
        </div>
      ))}
    </dl>
  );
});
