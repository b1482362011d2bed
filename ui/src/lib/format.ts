// Number and date texts of the page: numbers grouped by the web view's locale, calendar days as local dates
// written year-month-day (the form the backend uses for its day buckets).

let countFormat: Intl.NumberFormat | undefined;
let compactFormat: Intl.NumberFormat | undefined;

/** A number grouped by the locale (12345 → "12,345" in English); anything else is shown unchanged. */
export function formatCount(value: unknown): string {
  if (typeof value !== "number" || Number.isNaN(value)) return String(value);
  countFormat ??= new Intl.NumberFormat();
  return countFormat.format(value);
}

/** The locale's compact notation with at most one fraction digit (1200 → "1.2K" in English). */
export function formatCompact(value: number): string {
  compactFormat ??= new Intl.NumberFormat(undefined, { notation: "compact", maximumFractionDigits: 1 });
  return compactFormat.format(value);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The local calendar day of a moment (a Date or milliseconds since the Unix epoch), as YYYY-MM-DD. */
export function localDay(moment: Date | number): string {
  const date = typeof moment === "number" ? new Date(moment) : moment;
  return `${String(date.getFullYear()).padStart(4, "0")}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}
