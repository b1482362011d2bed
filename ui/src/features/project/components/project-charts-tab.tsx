// The Charts tab: four charts of one project over a chosen range, one query per range. The range belongs to the
// tab (it starts at "30d" each time the tab is shown); a failed query, refetches included, replaces the whole tab.
import { useMemo, useState } from "react";
import { Bar, BarChart, CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { Button } from "../../../components/ui/button";
import type { ChartRange } from "../../../types/api";
import { ChartCard } from "../../charts/components/chart-card";
import { tooltipContent } from "../../charts/components/chart-parts";
import { formatCompact, formatCount } from "../../charts/format";
import { chartLook } from "../../charts/series";
import { useProjectChartData } from "../api/get-project-chart-data";
import { CHART_RANGES, rangeLabel, toAverageMinutes } from "../lib/project-view";

const countTooltip = tooltipContent(formatCount);
const minutesTooltip = tooltipContent((value) => `${String(value)} min`);
const axisProps = { tick: chartLook.tick, tickLine: false, axisLine: false } as const;
const barProps = { fillOpacity: chartLook.barOpacity, radius: chartLook.barRadius, isAnimationActive: false } as const;
/** About eight labels on a date axis, whatever the range. */
const labelInterval = (count: number) => Math.max(0, Math.ceil(count / 8) - 1);

export function ProjectChartsTab({ projectId }: { projectId: string }) {
  const [range, setRange] = useState<ChartRange>("30d");
  const query = useProjectChartData(projectId, range);
  const minutes = useMemo(() => toAverageMinutes(query.data?.averageDurationPerDay ?? []), [query.data]);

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
  const sessions = query.data?.sessionsPerDay ?? [];
  const tokens = query.data?.tokensPerDay ?? [];
  const velocity = query.data?.milestoneVelocity ?? [];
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
          empty={sessions.length === 0}>
          <ResponsiveContainer width="100%" height={chartLook.height}>
            <BarChart data={sessions} margin={chartLook.margin}>
              <CartesianGrid strokeDasharray={chartLook.gridDash} stroke={chartLook.gridColour} />
              <XAxis dataKey="date" interval={labelInterval(sessions.length)} {...axisProps} />
              <YAxis width={chartLook.valueAxisWidth} allowDecimals={false} {...axisProps} />
              <Tooltip content={countTooltip} />
              <Bar dataKey="count" name="Sessions" fill="#2563EB" {...barProps} />
            </BarChart>
          </ResponsiveContainer>
        </ChartCard>
        <ChartCard title="Tokens per day" subtitle={`${prefix} attributed token totals`} loading={loading}
          empty={tokens.length === 0}>
          <ResponsiveContainer width="100%" height={chartLook.height}>
            <BarChart data={tokens} margin={chartLook.margin}>
              <CartesianGrid strokeDasharray={chartLook.gridDash} stroke={chartLook.gridColour} />
              <XAxis dataKey="date" interval={labelInterval(tokens.length)} {...axisProps} />
              <YAxis width={chartLook.compactValueAxisWidth} tickFormatter={formatCompact} {...axisProps} />
              <Tooltip content={countTooltip} />
              <Bar dataKey="tokens" name="Tokens" fill="#7C3AED" {...barProps} />
            </BarChart>
          </ResponsiveContainer>
        </ChartCard>
        <ChartCard title="Average duration" subtitle={`${prefix} wall-clock session duration`} loading={loading}
          empty={minutes.length === 0}>
          <ResponsiveContainer width="100%" height={chartLook.height}>
            <LineChart data={minutes} margin={chartLook.margin}>
              <CartesianGrid strokeDasharray={chartLook.gridDash} stroke={chartLook.gridColour} />
              <XAxis dataKey="date" interval={labelInterval(minutes.length)} {...axisProps} />
              <YAxis width={chartLook.valueAxisWidth} tickFormatter={(v: number) => `${v}m`} {...axisProps} />
              <Tooltip content={minutesTooltip} />
              <Line type="monotone" dataKey="averageMinutes" name="Average duration" stroke="#2563EB" strokeWidth={2}
                dot={{ r: 3 }} activeDot={{ r: 5 }} isAnimationActive={false} />
            </LineChart>
          </ResponsiveContainer>
        </ChartCard>
        <ChartCard title="Milestone velocity" subtitle={`${prefix} completed plans per week`} loading={loading}
          empty={velocity.length === 0}>
          <ResponsiveContainer width="100%" height={chartLook.height}>
            <BarChart data={velocity} margin={chartLook.margin}>
              <CartesianGrid strokeDasharray={chartLook.gridDash} stroke={chartLook.gridColour} />
              <XAxis dataKey="week" interval={labelInterval(velocity.length)} {...axisProps} />
              <YAxis width={chartLook.valueAxisWidth} allowDecimals={false} {...axisProps} />
              <Tooltip content={countTooltip} />
              <Bar dataKey="completedPlans" name="Completed plans" fill="#059669" {...barProps} />
            </BarChart>
          </ResponsiveContainer>
        </ChartCard>
      </div>
    </div>
  );
}
