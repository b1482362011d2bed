// The heatmap's calendar: the 90 local days ending today, in week columns from Sunday (top) to Saturday (bottom),
// the oldest week at the left; places before the first and after the last day stay empty. Day keys are read as
// local dates (new Date(y, m - 1, d)), never through Date's text parser, which reads "YYYY-MM-DD" as UTC and would
// move every value one square early west of Greenwich.
import { formatCount, localDay } from "../../lib/format";
import type { HeatmapDay } from "../../types/api";

export const HEATMAP_SPAN_DAYS = 90;

/** What one square shows. */
export interface HeatmapValue {
  date: string;
  count: number;
  tokenTotal: number;
  topProjectName: string | null;
}

export interface HeatmapCell {
  date: string;
  column: number;
  /** 0 = Sunday … 6 = Saturday. */
  row: number;
  value: HeatmapValue | undefined;
}

export interface HeatmapLayout {
  columns: number;
  cells: HeatmapCell[];
  monthLabels: Array<{ column: number; text: string }>;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** A "YYYY-MM-DD" key as a local date at midnight, or null when the text is not a real calendar day. */
export function parseDayKey(key: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  date.setFullYear(year); // years below 100 would otherwise land in the 1900s
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

/** The day `offset` days after a local date; day arithmetic on the calendar, so daylight saving cannot shift it. */
const addDays = (date: Date, offset: number) => new Date(date.getFullYear(), date.getMonth(), date.getDate() + offset);

function toValue(day: HeatmapDay): HeatmapValue {
  return {
    date: day.date,
    count: day.sessionCount,
    tokenTotal: day.tokenTotal,
    topProjectName: day.topProjectName,
  };
}

export function buildHeatmapLayout(days: readonly HeatmapDay[], end: Date): HeatmapLayout {
  const last = new Date(end.getFullYear(), end.getMonth(), end.getDate());
  const first = addDays(last, -(HEATMAP_SPAN_DAYS - 1));
  const lead = first.getDay();

  // Days outside the calendar simply find no square; a repeated day keeps the last entry of the list.
  const byDay = new Map<string, HeatmapValue>();
  for (const day of days) {
    if (day && typeof day.date === "string") byDay.set(day.date, toValue(day));
  }

  const cells: HeatmapCell[] = [];
  for (let i = 0; i < HEATMAP_SPAN_DAYS; i += 1) {
    const date = localDay(addDays(first, i));
    const slot = lead + i;
    cells.push({ date, column: Math.floor(slot / 7), row: slot % 7, value: byDay.get(date) });
  }
  const columns = Math.floor((lead + HEATMAP_SPAN_DAYS - 1) / 7) + 1;

  // A month's name stands above the column before the one whose Sunday falls in that month's first seven days.
  const firstSunday = addDays(first, -lead);
  const monthLabels: HeatmapLayout["monthLabels"] = [];
  for (let column = 0; column < columns - 1; column += 1) {
    const nextSunday = addDays(firstSunday, (column + 1) * 7);
    if (nextSunday.getDate() <= 7) monthLabels.push({ column, text: MONTHS[nextSunday.getMonth()] ?? "" });
  }
  return { columns, cells, monthLabels };
}

/** The shade class of a square by its session count (0 without a value). */
export function heatmapCellClass(value: HeatmapValue | undefined): string {
  const count = value?.count ?? 0;
  if (count >= 15) return "heatmap-cell-5";
  if (count >= 8) return "heatmap-cell-4";
  if (count >= 4) return "heatmap-cell-3";
  if (count >= 2) return "heatmap-cell-2";
  if (count >= 1) return "heatmap-cell-1";
  return "heatmap-cell-0";
}

/** The tooltip of a square: "1 session · alpha · 1,234 tokens"; a square without a value reads 0 and "unattributed". */
export function heatmapCellTitle(value: HeatmapValue | undefined): string {
  const count = value?.count ?? 0;
  const project = value?.topProjectName || "unattributed";
  const tokens = value?.tokenTotal ?? 0;
  return `${formatCount(count)} ${count === 1 ? "session" : "sessions"} · ${project} · ${formatCount(tokens)} tokens`;
}
