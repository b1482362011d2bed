// Number and date texts of the page: numbers grouped by the web view's locale, calendar days as local dates
// written year-month-day (the form the backend uses for its day buckets). The locale is the web view's own, read
// once, except for the "POSIX" variant that a session started under LANG=C or C.UTF-8 gets (en-US-u-va-posix):
// that variant writes numbers without digit grouping ("7204025"), a form for machines, so its base locale is used.
// Every time the page writes goes through `formatMoment`: a value no date can hold (a damaged log time kept in an
// older cache) reads "Unknown" instead of throwing while the view draws.

/** The locale a reader gets for a resolved locale tag: the tag without the POSIX variant keyword. */
export function readableLocale(resolved: string): string {
  // The variant is the keyword "va-posix" of the Unicode extension "-u-…"; an extension left empty goes too.
  return resolved.replace(/-va-posix(?=-|$)/i, "").replace(/-u(?=-[a-z0-9]-|$)/i, "");
}

let pageLocaleTag: string | undefined;

/** The locale of every number and date text of the page. */
export function pageLocale(): string {
  pageLocaleTag ??= readableLocale(new Intl.NumberFormat().resolvedOptions().locale);
  return pageLocaleTag;
}

let countFormat: Intl.NumberFormat | undefined;
let compactFormat: Intl.NumberFormat | undefined;

/** A number grouped by the locale (12345 → "12,345" in English); anything else is shown unchanged. */
export function formatCount(value: unknown): string {
  if (typeof value !== "number" || Number.isNaN(value)) return String(value);
  countFormat ??= new Intl.NumberFormat(pageLocale());
  return countFormat.format(value);
}

/** The locale's compact notation with at most one fraction digit (1200 → "1.2K" in English). */
export function formatCompact(value: number): string {
  compactFormat ??= new Intl.NumberFormat(pageLocale(), { notation: "compact", maximumFractionDigits: 1 });
  return compactFormat.format(value);
}

/** The text of a time the page cannot write. */
export const UNKNOWN_TIME = "Unknown";

/** The most milliseconds a Date reaches on either side of the Unix epoch (100,000,000 days). */
const DATE_LIMIT_MS = 8.64e15;

/**
 * The moment as a Date when a date can hold it: a Date that is valid, or a finite number of milliseconds since
 * the Unix epoch within a Date's range; none for anything else (null, NaN, 9e15, a text).
 */
export function dateOf(moment: unknown): Date | undefined {
  if (moment instanceof Date) return Number.isNaN(moment.getTime()) ? undefined : moment;
  if (typeof moment !== "number" || !Number.isFinite(moment) || Math.abs(moment) > DATE_LIMIT_MS) return undefined;
  return new Date(moment);
}

/** A moment (a Date or milliseconds) written by `write`, or "Unknown" when no date can hold it. */
export function formatMoment(moment: unknown, write: (date: Date) => string): string {
  const date = dateOf(moment);
  return date === undefined ? UNKNOWN_TIME : write(date);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The local calendar day of a moment (a Date or milliseconds since the Unix epoch), as YYYY-MM-DD. */
export function localDay(moment: Date | number): string {
  return formatMoment(
    moment,
    (date) => `${String(date.getFullYear()).padStart(4, "0")}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`,
  );
}
