// The shaping of the sessions view's chart data and the look every chart shares. The shaping is pure and cheap
// (at most a few hundred entries), so it runs on every render; duplicate hours add up while a duplicate weekday
// replaces the earlier one, as the backend never sends either and the two rules keep the charts well defined.
import type { HourCount, ProjectDayTokens, WeekdayCount } from "../../types/api";
import { SERIES_COLOURS, projectColours } from "./palette";

/**
 * The look shared by every chart, the project view's included. Series colours are the same in both themes (see
 * palette); the grid and the tick labels take the theme's colours from charts.css.
 */
export const chartLook = {
  height: 200,
  margin: { top: 8, right: 12, bottom: 0, left: 0 },
  gridDash: "3 3",
  tick: { fontSize: 12 },
  valueAxisWidth: 44,
  compactValueAxisWidth: 52,
  /** The radius of a bar's two top corners; the bottom corners are square. */
  barRadius: 2,
  singleColour: SERIES_COLOURS.primary,
  otherColour: SERIES_COLOURS.other,
} as const;

/** The most projects the tokens chart draws as series of their own; the backend folds the rest into one bucket. */
export const MAX_PROJECT_SERIES = 5;

export interface WeekdayBucket {
  label: string;
  count: number;
}

export interface HourBucket {
  hour: number;
  count: number;
}

export interface SeriesDescriptor {
  key: string;
  name: string;
  fill: string;
}

export type ProjectTokenRow = { date: string } & Record<string, number | string>;

/** Display order Monday first; the backend numbers days from 0 = Sunday. */
export const WEEKDAYS: ReadonlyArray<{ label: string; backendDay: number }> = [
  { label: "Mon", backendDay: 1 },
  { label: "Tue", backendDay: 2 },
  { label: "Wed", backendDay: 3 },
  { label: "Thu", backendDay: 4 },
  { label: "Fri", backendDay: 5 },
  { label: "Sat", backendDay: 6 },
  { label: "Sun", backendDay: 0 },
];

export const HOUR_AXIS_TICKS = [0, 4, 8, 12, 16, 20] as const;

export function weekdaySeries(days: readonly WeekdayCount[]): WeekdayBucket[] {
  const byDay = new Map<number, number>();
  for (const entry of days) byDay.set(entry.day, entry.count);
  return WEEKDAYS.map(({ label, backendDay }) => ({ label, count: byDay.get(backendDay) ?? 0 }));
}

export function hourSeries(hours: readonly HourCount[]): HourBucket[] {
  const sums = new Array<number>(24).fill(0);
  for (const entry of hours) {
    if (Number.isInteger(entry.hour) && entry.hour >= 0 && entry.hour < 24) sums[entry.hour] = (sums[entry.hour] ?? 0) + entry.count;
  }
  return sums.map((count, hour) => ({ hour, count }));
}

/** The six axis hours plus every hour that has sessions, ascending, without repeats. */
export function hourLegendTicks(buckets: readonly HourBucket[]): number[] {
  const hours = new Set<number>(HOUR_AXIS_TICKS);
  for (const bucket of buckets) if (bucket.count > 0) hours.add(bucket.hour);
  return [...hours].sort((a, b) => a - b);
}

const OTHER_KEY = "other";

/**
 * One row per date with one member per series, and the series: the first five project ids in order of first
 * occurrence, each in its colour among the portfolio's (see palette), then "Other" for everything else.
 */
export function projectTokenSeries(
  entries: readonly ProjectDayTokens[],
  portfolio?: ReadonlyMap<string, string>,
): {
  rows: ProjectTokenRow[];
  series: SeriesDescriptor[];
} {
  const keyOf = new Map<string, string>();
  const kept: Array<{ id: string; name: string }> = [];
  for (const entry of entries) {
    if (entry.projectId == null || keyOf.has(entry.projectId) || keyOf.size >= MAX_PROJECT_SERIES) continue;
    keyOf.set(entry.projectId, `project${keyOf.size}`);
    kept.push({ id: entry.projectId, name: entry.projectName ?? entry.projectId });
  }
  const colours = projectColours(kept.map((p) => p.id), portfolio);
  const series: SeriesDescriptor[] = kept.map((p, index) => ({
    key: `project${index}`,
    name: p.name,
    fill: colours.get(p.id) ?? chartLook.otherColour,
  }));
  const needsOther = entries.some((entry) => entry.projectId == null || !keyOf.has(entry.projectId));
  if (needsOther) series.push({ key: OTHER_KEY, name: "Other", fill: chartLook.otherColour });

  const rows = new Map<string, ProjectTokenRow>();
  for (const entry of entries) {
    const key = (entry.projectId != null && keyOf.get(entry.projectId)) || OTHER_KEY;
    let row = rows.get(entry.date);
    if (!row) {
      row = { date: entry.date };
      rows.set(entry.date, row);
    }
    row[key] = ((row[key] as number | undefined) ?? 0) + entry.tokens;
  }
  const sorted = [...rows.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  return { rows: sorted, series };
}
