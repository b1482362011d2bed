// The four charts of the sessions view and the grid that arranges them. Each plot is followed by a row of legend
// chips. The plots are our own SVG (one path per series, see plot/), so two years of days with six stacked series
// cost a handful of elements; the series are shaped once per data and the grid is memoised, so paging the table
// beside it redraws nothing here.
import { memo, useMemo } from "react";
import type {
  GlobalChartData,
  HourCount,
  ProjectDayTokens,
  SourceDayCount,
  WeekdayCount,
} from "../../../types/api";
import { formatCompact, formatCount, formatHour } from "../format";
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
  { key: "claude", name: "Claude", colour: "#2563EB" },
  { key: "codex", name: "Codex", colour: "#7C3AED" },
] as const;
const hourText = (hour: string | number) => formatHour(Number(hour));

export function SessionsBySourceChart({ data }: { data: readonly SourceDayCount[] }) {
  const { categories, series } = useMemo(() => {
    const series: PlotSeries[] = SOURCE_SERIES.map((s) => ({ ...s, values: data.map((day) => day[s.key]) }));
    return { categories: data.map((day) => day.date), series };
  }, [data]);
  return (
    <>
      <CartesianPlot label="Sessions by source" kind="bars" stacked categories={categories} series={series}
        valueAxisWidth={chartLook.valueAxisWidth} integerTicks valueTickText={formatCount} valueText={formatCount} />
      <SeriesLegend series={SOURCE_SERIES} />
      <LegendRow label="Source chart legend" chips={["Claude", "Codex"]} />
    </>
  );
}

export function TokensByProjectChart({ data }: { data: readonly ProjectDayTokens[] }) {
  const { categories, series, names } = useMemo(() => {
    const { rows, series: descriptors } = projectTokenSeries(data);
    const series: PlotSeries[] = descriptors.map((s) => ({
      key: s.key,
      name: s.name,
      colour: s.fill,
      values: rows.map((row) => row[s.key] as number | undefined),
    }));
    return { categories: rows.map((row) => row.date), series, names: descriptors.map((s) => s.name) };
  }, [data]);
  return (
    <>
      <CartesianPlot label="Tokens by project" kind="bars" stacked categories={categories} series={series}
        valueAxisWidth={chartLook.compactValueAxisWidth} valueTickText={formatCompact} valueText={formatCount} />
      <LegendRow label="Project chart legend" chips={names} />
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
}

export const GlobalChartsGrid = memo(function GlobalChartsGrid({ data, loading, error }: GlobalChartsGridProps) {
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
        <SessionsBySourceChart data={bySource} />
      </ChartCard>
      <ChartCard title="Tokens by project" subtitle="Daily tokens for top projects" loading={loading}
        empty={byProject.length === 0}>
        <TokensByProjectChart data={byProject} />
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
