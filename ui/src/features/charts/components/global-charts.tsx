// The four charts of the sessions view and the grid that arranges them. Each plot is followed by a row of legend
// chips; the plots themselves are drawn by Recharts, which draws nothing at zero size (jsdom), so the shaping and
// the card are tested apart and the drawn charts in the real window. Over long ranges (two years is 730 days, and
// up to six stacked series a day) the grid is memoised, so paging the table beside it does not redraw thousands of
// bars, and date axes show every n-th label instead of measuring each label to see what fits.
import { memo, useMemo } from "react";
import { Bar, BarChart, CartesianGrid, Legend, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import type {
  GlobalChartData,
  HourCount,
  ProjectDayTokens,
  SourceDayCount,
  WeekdayCount,
} from "../../../types/api";
import { formatCompact, formatHour } from "../format";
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
import { LegendRow, tooltipContent } from "./chart-parts";

const tooltip = tooltipContent();
/** About eight labels on a date axis, whatever the range. */
const dateInterval = (count: number) => Math.max(0, Math.ceil(count / 8) - 1);
const axisProps = { tick: chartLook.tick, tickLine: false, axisLine: false } as const;

function Plot({ children }: { children: React.ReactElement }) {
  return (
    <ResponsiveContainer width="100%" height={chartLook.height}>
      {children}
    </ResponsiveContainer>
  );
}

export function SessionsBySourceChart({ data }: { data: readonly SourceDayCount[] }) {
  return (
    <>
      <Plot>
        <BarChart data={data as SourceDayCount[]} margin={chartLook.margin}>
          <CartesianGrid strokeDasharray={chartLook.gridDash} stroke={chartLook.gridColour} />
          <XAxis dataKey="date" interval={dateInterval(data.length)} {...axisProps} />
          <YAxis width={chartLook.valueAxisWidth} allowDecimals={false} {...axisProps} />
          <Tooltip content={tooltip} />
          <Legend wrapperStyle={chartLook.legendText} />
          <Bar dataKey="claude" name="Claude" stackId="source" fill="#2563EB" fillOpacity={chartLook.barOpacity}
            radius={chartLook.barRadius} isAnimationActive={false} />
          <Bar dataKey="codex" name="Codex" stackId="source" fill="#7C3AED" fillOpacity={chartLook.barOpacity}
            radius={chartLook.barRadius} isAnimationActive={false} />
        </BarChart>
      </Plot>
      <LegendRow label="Source chart legend" chips={["Claude", "Codex"]} />
    </>
  );
}

export function TokensByProjectChart({ data }: { data: readonly ProjectDayTokens[] }) {
  const { rows, series } = useMemo(() => projectTokenSeries(data), [data]);
  return (
    <>
      <Plot>
        <BarChart data={rows} margin={chartLook.margin}>
          <CartesianGrid strokeDasharray={chartLook.gridDash} stroke={chartLook.gridColour} />
          <XAxis dataKey="date" interval={dateInterval(rows.length)} {...axisProps} />
          <YAxis width={chartLook.compactValueAxisWidth} tickFormatter={formatCompact} {...axisProps} />
          <Tooltip content={tooltip} />
          {series.map((s) => (
            <Bar key={s.key} dataKey={s.key} name={s.name} stackId="tokens" fill={s.fill}
              fillOpacity={chartLook.barOpacity} radius={chartLook.barRadius} isAnimationActive={false} />
          ))}
        </BarChart>
      </Plot>
      <LegendRow label="Project chart legend" chips={series.map((s) => s.name)} />
    </>
  );
}

export function TimeOfDayChart({ data }: { data: readonly HourCount[] }) {
  const buckets = useMemo(() => hourSeries(data), [data]);
  return (
    <>
      <Plot>
        <BarChart data={buckets} margin={chartLook.margin}>
          <CartesianGrid strokeDasharray={chartLook.gridDash} stroke={chartLook.gridColour} />
          <XAxis dataKey="hour" ticks={[...HOUR_AXIS_TICKS]} interval={0} tickFormatter={formatHour} {...axisProps} />
          <YAxis width={chartLook.valueAxisWidth} allowDecimals={false} {...axisProps} />
          <Tooltip content={tooltip} />
          <Bar dataKey="count" name="Sessions" fill={chartLook.singleColour} fillOpacity={chartLook.barOpacity}
            radius={chartLook.barRadius} isAnimationActive={false} />
        </BarChart>
      </Plot>
      <LegendRow label="Hour buckets" chips={hourLegendTicks(buckets).map(formatHour)} />
    </>
  );
}

export function DayOfWeekChart({ data }: { data: readonly WeekdayCount[] }) {
  return (
    <>
      <Plot>
        <BarChart data={useMemo(() => weekdaySeries(data), [data])} margin={chartLook.margin}>
          <CartesianGrid strokeDasharray={chartLook.gridDash} stroke={chartLook.gridColour} />
          <XAxis dataKey="label" {...axisProps} />
          <YAxis width={chartLook.valueAxisWidth} allowDecimals={false} {...axisProps} />
          <Tooltip content={tooltip} />
          <Bar dataKey="count" name="Sessions" fill={chartLook.singleColour} fillOpacity={chartLook.barOpacity}
            radius={chartLook.barRadius} isAnimationActive={false} />
        </BarChart>
      </Plot>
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
