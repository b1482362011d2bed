// The continuous day axis of the per-day charts: every calendar day of a range, from the YYYY-MM-DD texts of the
// backend's local days. Days are counted on the calendar itself (a day number per written date), never by adding
// 24-hour steps to a local moment, so a daylight-saving change cannot repeat or skip a day. The answers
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

// Day numbers from the civil calendar by integer arithmetic (the proleptic Gregorian calendar in 400-year eras),
// without a Date per day: two years of three series are a few thousand conversions on every new answer.
const daysBeforeMonth = (month: number) => Math.floor((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5);
const isLeap = (year: number) => year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function fromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + daysBeforeMonth(month) + day - 1;
  return era * 146_097 + dayOfEra - 719_468;
}

/** Digits of `text` from `start` to `end` as a number, or -1 when one is no digit. */
function digits(text: string, start: number, end: number): number {
  let value = 0;
  for (let i = start; i < end; i += 1) {
    const digit = text.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

/** The day's number on a continuous count (days since 1970-01-01), or none for anything that is no calendar day. */
export function dayNumber(text: unknown): number | undefined {
  if (typeof text !== "string" || text.length !== 10 || text[4] !== "-" || text[7] !== "-") return undefined;
  const [year, month, day] = [digits(text, 0, 4), digits(text, 5, 7), digits(text, 8, 10)];
  if (year < 0 || month < 1 || month > 12 || day < 1) return undefined;
  const monthDays = month === 2 && isLeap(year) ? 29 : (MONTH_DAYS[month - 1] ?? 0);
  return day <= monthDays ? fromCivil(year, month, day) : undefined;
}

const pad = (n: number, width: number) => String(n).padStart(width, "0");

/** The YYYY-MM-DD text of a day number. */
export function dayText(number: number): string {
  const z = number + 719_468;
  const era = Math.floor(z / 146_097);
  const dayOfEra = z - era * 146_097;
  const yearOfEra = Math.floor(
    (dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36_524) - Math.floor(dayOfEra / 146_096)) / 365,
  );
  const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100));
  const shifted = Math.floor((5 * dayOfYear + 2) / 153);
  const day = dayOfYear - Math.floor((153 * shifted + 2) / 5) + 1;
  const month = shifted < 10 ? shifted + 3 : shifted - 9;
  const year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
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
