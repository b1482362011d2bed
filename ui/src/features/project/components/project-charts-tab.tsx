// The Charts tab: four charts of one project over a chosen range, one query per range. The range belongs to the
// tab (it starts at "30d" each time the tab is shown); a failed query, refetches included, replaces the whole tab.
import { useMemo, useState } from "react";
import { Button } from "../../../components/ui/button";
import type { ChartRange, ProjectChartData } from "../../../types/api";
import { ChartCard } from "../../../widgets/charts/components/chart-card";
import { formatCompact, formatCount } from "../../../widgets/charts/format";
import { CartesianPlot, type PlotSeries } from "../../../widgets/charts/plot/cartesian-plot";
import { chartLook } from "../../../widgets/charts/series";
import { useProjectChartData } from "../api/get-project-chart-data";
import { CHART_RANGES, rangeLabel, toAverageMinutes } from "../lib/project-view";

const minutesText = (value: number) => `${value} min`;
const minutesTick = (value: number) => `${value}m`;

interface ChartSeries {
  categories: string[];
  series: PlotSeries[];
}

/** One series per chart, shaped once per result: the categories and the values the plot draws. */
function projectChartSeries(data: ProjectChartData | undefined): Record<"sessions" | "tokens" | "minutes" | "velocity", ChartSeries> {
  const one = <T,>(rows: readonly T[], category: (row: T) => string, key: string, name: string, colour: string,
    value: (row: T) => number): ChartSeries => ({
    categories: rows.map(category),
    series: [{ key, name, colour, values: rows.map(value) }],
  });
  const minutes = toAverageMinutes(data?.averageDurationPerDay ?? []);
  return {
    sessions: one(data?.sessionsPerDay ?? [], (d) => d.date, "count", "Sessions", "#2563EB", (d) => d.count),
    tokens: one(data?.tokensPerDay ?? [], (d) => d.date, "tokens", "Tokens", "#7C3AED", (d) => d.tokens),
    minutes: one(minutes, (d) => d.date, "averageMinutes", "Average duration", "#2563EB", (d) => d.averageMinutes),
    velocity: one(data?.milestoneVelocity ?? [], (w) => w.week, "completedPlans", "Completed plans", "#059669",
      (w) => w.completedPlans),
  };
}

export function ProjectChartsTab({ projectId }: { projectId: string }) {
  const [range, setRange] = useState<ChartRange>("30d");
  const query = useProjectChartData(projectId, range);
  const charts = useMemo(() => projectChartSeries(query.data), [query.data]);

  if (query.isError) {
    return (
      <section className="chart-card" role="alert">
        <h2 className="chart-card-title">Charts could not be loaded</h2>
        <p className="chart-card-subtitle">Rebuild the cache or re-index sessions and try again.</p>
      </section>
    );
  }
  const loading = query.isPending;
  const prefix = rangeLabel(range);
  const { sessions, tokens, minutes, velocity } = charts;
  return (
    <div className="charts-tab">
      <div className="range-selector" role="group" aria-label="Chart range">
        {CHART_RANGES.map((option) => (
          <Button
            key={option.value}
            variant="outline"
            size="sm"
            aria-pressed={option.value === range}
            onClick={() => setRange(option.value)}
          >
            {option.label}
          </Button>
        ))}
      </div>
      <div className="charts-grid">
        <ChartCard title="Sessions per day" subtitle={`${prefix} session volume`} loading={loading}
          empty={sessions.categories.length === 0}>
          <CartesianPlot label="Sessions per day" kind="bars" {...sessions} valueAxisWidth={chartLook.valueAxisWidth}
            integerTicks valueTickText={formatCount} valueText={formatCount} />
        </ChartCard>
        <ChartCard title="Tokens per day" subtitle={`${prefix} attributed token totals`} loading={loading}
          empty={tokens.categories.length === 0}>
          <CartesianPlot label="Tokens per day" kind="bars" {...tokens} valueAxisWidth={chartLook.compactValueAxisWidth}
            valueTickText={formatCompact} valueText={formatCount} />
        </ChartCard>
        <ChartCard title="Average duration" subtitle={`${prefix} wall-clock session duration`} loading={loading}
          empty={minutes.categories.length === 0}>
          <CartesianPlot label="Average duration" kind="line" {...minutes} valueAxisWidth={chartLook.valueAxisWidth}
            valueTickText={minutesTick} valueText={minutesText} />
        </ChartCard>
        <ChartCard title="Milestone velocity" subtitle={`${prefix} completed plans per week`} loading={loading}
          empty={velocity.categories.length === 0}>
          <CartesianPlot label="Milestone velocity" kind="bars" {...velocity} valueAxisWidth={chartLook.valueAxisWidth}
            integerTicks valueTickText={formatCount} valueText={formatCount} />
        </ChartCard>
      </div>
    </div>
  );
}
