// The four charts of the sessions view and the grid that arranges them. Each plot is followed by a row of legend
// chips. The plots are our own SVG (one path per series, see plot/), so two years of days with six stacked series
// cost a handful of elements; the series are shaped once per data and the grid is memoised, so paging the table
// beside it redraws nothing here. The two per-day charts share one continuous day axis over the filters' range.
import { memo, useMemo } from "react";
import type {
  GlobalChartData,
  HourCount,
  ProjectDayTokens,
  SourceDayCount,
  WeekdayCount,
} from "../../../types/api";
import { dayAxis, onAxis } from "../days";
import { formatCompact, formatCount, formatHour } from "../format";
import { SERIES_COLOURS } from "../palette";
import { CartesianPlot, type PlotSeries } from "../plot/cartesian-plot";
import {
  HOUR_AXIS_TICKS,
  WEEKDAYS,
  chartLook,
  hourLegendTicks,
  hourSeries,
  projectTokenSeries,
  weekdaySeries,
} from "../series";
import { ChartCard } from "./chart-card";
import { LegendRow, SeriesLegend } from "./chart-parts";

const SOURCE_SERIES = [
  { key: "claude", name: "Claude", colour: SERIES_COLOURS.primary },
  { key: "codex", name: "Codex", colour: SERIES_COLOURS.secondary },
] as const;
const hourText = (hour: string | number) => formatHour(Number(hour));

/** The per-day charts take the day axis to draw on (every day of the range); without one, their own days. */
interface DayChartProps<T> {
  data: readonly T[];
  axis?: readonly string[] | undefined;
}

export function SessionsBySourceChart({ data, axis }: DayChartProps<SourceDayCount>) {
  const { categories, series } = useMemo(() => {
    const categories = axis ?? data.map((day) => day.date);
    const days = onAxis(categories, data, (day) => day.date);
    // A day without sessions counts none of either source.
    const series: PlotSeries[] = SOURCE_SERIES.map((s) => ({ ...s, values: days.map((day) => (day ? day[s.key] : 0)) }));
    return { categories, series };
  }, [data, axis]);
  return (
    <>
      <CartesianPlot label="Sessions by source" kind="bars" stacked categories={categories} series={series}
        valueAxisWidth={chartLook.valueAxisWidth} integerTicks valueTickText={formatCount} valueText={formatCount} />
      <SeriesLegend series={SOURCE_SERIES} />
      <LegendRow label="Source chart legend" chips={SOURCE_SERIES.map((s) => s.name)}
        colours={SOURCE_SERIES.map((s) => s.colour)} />
    </>
  );
}

export function TokensByProjectChart({
  data,
  axis,
  projectColours,
}: DayChartProps<ProjectDayTokens> & { projectColours?: ReadonlyMap<string, string> | undefined }) {
  const { categories, series, names, colours } = useMemo(() => {
    const { rows, series: descriptors } = projectTokenSeries(data, projectColours);
    const categories = axis ?? rows.map((row) => row.date);
    const days = onAxis(categories, rows, (row) => row.date);
    const series: PlotSeries[] = descriptors.map((s) => ({
      key: s.key,
      name: s.name,
      colour: s.fill,
      values: days.map((row) => row?.[s.key] as number | undefined),
    }));
    return { categories, series, names: descriptors.map((s) => s.name), colours: descriptors.map((s) => s.fill) };
  }, [data, axis, projectColours]);
  return (
    <>
      <CartesianPlot label="Tokens by project" kind="bars" stacked categories={categories} series={series}
        valueAxisWidth={chartLook.compactValueAxisWidth} valueTickText={formatCompact} valueText={formatCount} />
      <LegendRow label="Project chart legend" chips={names} colours={colours} />
    </>
  );
}

export function TimeOfDayChart({ data }: { data: readonly HourCount[] }) {
  const { buckets, categories, series } = useMemo(() => {
    const buckets = hourSeries(data);
    const series: PlotSeries[] = [
      { key: "count", name: "Sessions", colour: chartLook.singleColour, values: buckets.map((b) => b.count) },
    ];
    return { buckets, categories: buckets.map((b) => b.hour), series };
  }, [data]);
  return (
    <>
      <CartesianPlot label="Time of day" kind="bars" categories={categories} categoryText={hourText}
        categoryTicks={HOUR_AXIS_TICKS} series={series} valueAxisWidth={chartLook.valueAxisWidth} integerTicks
        valueTickText={formatCount} valueText={formatCount} />
      <LegendRow label="Hour buckets" chips={hourLegendTicks(buckets).map(formatHour)} />
    </>
  );
}

export function DayOfWeekChart({ data }: { data: readonly WeekdayCount[] }) {
  const { categories, series } = useMemo(() => {
    const buckets = weekdaySeries(data);
    const series: PlotSeries[] = [
      { key: "count", name: "Sessions", colour: chartLook.singleColour, values: buckets.map((b) => b.count) },
    ];
    return { categories: buckets.map((b) => b.label), series };
  }, [data]);
  return (
    <>
      <CartesianPlot label="Day of week" kind="bars" categories={categories} series={series}
        valueAxisWidth={chartLook.valueAxisWidth} integerTicks valueTickText={formatCount} valueText={formatCount} />
      <LegendRow label="Weekday buckets" chips={WEEKDAYS.map((d) => d.label)} />
    </>
  );
}

export interface GlobalChartsGridProps {
  data: GlobalChartData | undefined;
  loading: boolean;
  error: boolean;
  /** The first and last local day (YYYY-MM-DD) the filters select; an open end is the data's own. */
  firstDay?: string | undefined;
  lastDay?: string | undefined;
  /** Every project's colour among the portfolio's (see palette), so a project reads alike in every view. */
  projectColours?: ReadonlyMap<string, string> | undefined;
}

export const GlobalChartsGrid = memo(function GlobalChartsGrid({
  data,
  loading,
  error,
  firstDay,
  lastDay,
  projectColours,
}: GlobalChartsGridProps) {
  const axis = useMemo(() => {
    const days = [...(data?.sessionsPerDayBySource ?? []), ...(data?.tokensPerDayByProject ?? [])].map((d) => d.date);
    return dayAxis(days, { first: firstDay, last: lastDay });
  }, [data, firstDay, lastDay]);
  if (error) {
    return (
      <section className="chart-card" role="alert">
        <h2 className="chart-card-title">Charts could not be loaded</h2>
        <p className="chart-card-subtitle">Rebuild the cache or re-index sessions and try again.</p>
      </section>
    );
  }
  const bySource = data?.sessionsPerDayBySource ?? [];
  const byProject = data?.tokensPerDayByProject ?? [];
  const byHour = data?.timeOfDayHistogram ?? [];
  const byWeekday = data?.dayOfWeekDistribution ?? [];
  return (
    <div className="charts-grid" role="group" aria-label="Global session charts">
      <ChartCard title="Sessions by source" subtitle="Daily Claude and Codex session volume" loading={loading}
        empty={bySource.length === 0}>
        <SessionsBySourceChart data={bySource} axis={axis} />
      </ChartCard>
      <ChartCard title="Tokens by project" subtitle="Daily tokens for top projects" loading={loading}
        empty={byProject.length === 0}>
        <TokensByProjectChart data={byProject} axis={axis} projectColours={projectColours} />
      </ChartCard>
      <ChartCard title="Time of day" subtitle="Sessions by local start hour" loading={loading}
        empty={!byHour.some((h) => h.count > 0)}>
        <TimeOfDayChart data={byHour} />
      </ChartCard>
      <ChartCard title="Day of week" subtitle="Sessions by local weekday" loading={loading}
        empty={!byWeekday.some((d) => d.count > 0)}>
        <DayOfWeekChart data={byWeekday} />
      </ChartCard>
    </div>
  );
});
