// The Charts tab: four charts of one project over a chosen range, one query per range. The range belongs to the
// tab (it starts at "30d" each time the tab is shown); a failed query, refetches included, replaces the whole tab.
// The three per-day charts share one continuous day axis: the range's days up to the day of the project's latest
// session (the backend counts the range back from that session), every day of the data when "All". Days without
// sessions hold no bar, and the duration line breaks there: such a day has no average, and zero would read as
// sessions of no length. Tokens take the project's colour among the portfolio's, as in the sessions view's chart.
import { useMemo, useState } from "react";
import { Button } from "../../../components/ui/button";
import type { ChartRange, ProjectChartData } from "../../../types/api";
import { ChartCard } from "../../../widgets/charts/components/chart-card";
import { dayAxis, daysEndingOn, onAxis } from "../../../widgets/charts/days";
import { formatCompact, formatCount } from "../../../widgets/charts/format";
import { SERIES_COLOURS, colourOf } from "../../../widgets/charts/palette";
import { CartesianPlot, type PlotSeries } from "../../../widgets/charts/plot/cartesian-plot";
import { chartLook } from "../../../widgets/charts/series";
import { usePortfolioColours } from "../../../widgets/charts/use-portfolio-colours";
import { useProjectChartData } from "../api/get-project-chart-data";
import { CHART_RANGES, rangeLabel, toAverageMinutes } from "../lib/project-view";

const minutesText = (value: number) => `${value} min`;
const minutesTick = (value: number) => `${value}m`;

/** The calendar days each range spans ("all" is the data's own span). */
const RANGE_DAYS: Record<ChartRange, number | undefined> = { "7d": 7, "30d": 30, "90d": 90, all: undefined };

interface ChartSeries {
  categories: string[];
  series: PlotSeries[];
}

/** One series per chart, shaped once per result: the categories and the values the plot draws. */
function projectChartSeries(
  data: ProjectChartData | undefined,
  range: ChartRange,
  colour: string,
): Record<"sessions" | "tokens" | "minutes" | "velocity", ChartSeries> {
  const sessions = data?.sessionsPerDay ?? [];
  const tokens = data?.tokensPerDay ?? [];
  const minutes = toAverageMinutes(data?.averageDurationPerDay ?? []);
  const velocity = data?.milestoneVelocity ?? [];
  // Every day with a session holds a count, so the sessions' last day is the latest session's day.
  const count = RANGE_DAYS[range];
  const latest = sessions[sessions.length - 1]?.date;
  const days = [...sessions, ...tokens, ...minutes].map((d) => d.date);
  const axis = dayAxis(days, count !== undefined && latest !== undefined ? daysEndingOn(latest, count) : {});
  const perDay = <T extends { date: string },>(rows: readonly T[], key: string, name: string, seriesColour: string,
    value: (row: T) => number, empty: number | undefined): ChartSeries => {
    const categories = axis ?? rows.map((row) => row.date);
    const values = onAxis(categories, rows, (row) => row.date).map((row) => (row ? value(row) : empty));
    return { categories, series: [{ key, name, colour: seriesColour, values }] };
  };
  return {
    sessions: perDay(sessions, "count", "Sessions", SERIES_COLOURS.primary, (d) => d.count, 0),
    tokens: perDay(tokens, "tokens", "Tokens", colour, (d) => d.tokens, 0),
    minutes: perDay(minutes, "averageMinutes", "Average duration", SERIES_COLOURS.primary, (d) => d.averageMinutes,
      undefined),
    velocity: {
      categories: velocity.map((w) => w.week),
      series: [{ key: "completedPlans", name: "Completed plans", colour: SERIES_COLOURS.velocity,
        values: velocity.map((w) => w.completedPlans) }],
    },
  };
}

export function ProjectChartsTab({ projectId }: { projectId: string }) {
  const [range, setRange] = useState<ChartRange>("30d");
  const query = useProjectChartData(projectId, range);
  const colour = colourOf(projectId, usePortfolioColours());
  const charts = useMemo(() => projectChartSeries(query.data, range, colour), [query.data, range, colour]);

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
          empty={(query.data?.sessionsPerDay.length ?? 0) === 0}>
          <CartesianPlot label="Sessions per day" kind="bars" {...sessions} valueAxisWidth={chartLook.valueAxisWidth}
            integerTicks valueTickText={formatCount} valueText={formatCount} />
        </ChartCard>
        <ChartCard title="Tokens per day" subtitle={`${prefix} attributed token totals`} loading={loading}
          empty={(query.data?.tokensPerDay.length ?? 0) === 0}>
          <CartesianPlot label="Tokens per day" kind="bars" {...tokens} valueAxisWidth={chartLook.compactValueAxisWidth}
            valueTickText={formatCompact} valueText={formatCount} />
        </ChartCard>
        <ChartCard title="Average duration" subtitle={`${prefix} wall-clock session duration`} loading={loading}
          empty={(query.data?.averageDurationPerDay.length ?? 0) === 0}>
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
