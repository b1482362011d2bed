// The continuous day axis of the per-day charts: every calendar day of a range, from the YYYY-MM-DD texts of the
// backend's local days. Days are counted on the calendar itself (UTC date arithmetic over the written date), never
// by adding 24-hour steps to a local moment, so a daylight-saving change cannot repeat or skip a day. The answers
// hold only days with data; the axis fills the rest, and never leaves out a day that has data. Where no axis can be
// filled, the charts draw the days they were given, as they always did.

/** A range of calendar days; a missing end is the first or last day that has data. */
export interface DayRange {
  first?: string | undefined;
  last?: string | undefined;
}

/**
 * The most days an axis fills: ten years and a bit. A span beyond it comes from a start time far off the calendar
 * (a log written under a wrong clock); millions of empty days would neither draw nor read.
 */
export const MAX_AXIS_DAYS = 3_660;

const DAY_MS = 86_400_000;
const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The day's number on a continuous count (days since 1970-01-01), or none for a text that is no calendar day. */
export function dayNumber(text: string): number | undefined {
  const match = DAY_TEXT.exec(text);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(2000, month - 1, day));
  date.setUTCFullYear(year);
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return undefined;
  return Math.round(date.getTime() / DAY_MS);
}

/** The YYYY-MM-DD text of a day number. */
export function dayText(number: number): string {
  const date = new Date(number * DAY_MS);
  const pad = (n: number, width = 2) => String(n).padStart(width, "0");
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
}

/** The range of `count` calendar days that ends on `last` (a text that is no day gives an open range). */
export function daysEndingOn(last: string, count: number): DayRange {
  const end = dayNumber(last);
  if (end === undefined || !(count >= 1)) return {};
  return { first: dayText(end - Math.floor(count) + 1), last };
}

/**
 * Every day from the range's first day to its last, each missing end taken from the data, and widened to every day
 * with data. One pass over the data; the result has at most MAX_AXIS_DAYS entries: a longer range (a custom one
 * from a century ago) shrinks to the days from the first to the last with data. None when a data day is no
 * calendar day or the data alone span more than that bound: the chart then draws its days with data.
 */
export function dayAxis(days: Iterable<string>, range: DayRange = {}): string[] | undefined {
  let count = 0;
  let low = Infinity;
  let high = -Infinity;
  for (const day of days) {
    count += 1;
    const n = dayNumber(day);
    if (n === undefined) return undefined;
    low = Math.min(low, n);
    high = Math.max(high, n);
  }
  const first = range.first === undefined ? undefined : dayNumber(range.first);
  const last = range.last === undefined ? undefined : dayNumber(range.last);
  // Only both ends of the range, or data, make an axis: an open range without data has no days.
  if (count === 0 && (first === undefined || last === undefined)) return [];
  const from = Math.min(low, first ?? low);
  const to = Math.max(high, last ?? high);
  if (to - from + 1 <= MAX_AXIS_DAYS) return daysBetween(from, to);
  if (count > 0 && high - low + 1 <= MAX_AXIS_DAYS) return daysBetween(low, high);
  return undefined;
}

const daysBetween = (from: number, to: number) =>
  from > to ? [] : Array.from({ length: to - from + 1 }, (_, i) => dayText(from + i));

/** The values of `rows` laid on `axis`: the row of each day, or none for a day without one. */
export function onAxis<T>(axis: readonly string[], rows: readonly T[], dayOf: (row: T) => string): (T | undefined)[] {
  const byDay = new Map<string, T>();
  for (const row of rows) byDay.set(dayOf(row), row);
  return axis.map((day) => byDay.get(day));
}
