// Cell texts and paging rules of the sessions table. A start date carries its year only when that is not the
// current one: "Dec 14, 7:45 PM" this year, "Sep 7, 2025, 9:52 PM" before, so a list that runs into the previous
// year never reads as out of order.
import { formatMoment, pageLocale } from "../../lib/format";
import type { SessionSortKey, SortDirection } from "../../types/api";

const startFormats = new Map<boolean, Intl.DateTimeFormat>();

function startFormat(withYear: boolean): Intl.DateTimeFormat {
  let format = startFormats.get(withYear);
  if (!format) {
    format = new Intl.DateTimeFormat(pageLocale(), {
      ...(withYear ? { year: "numeric" } : {}),
      month: "short",
      day: "numeric",
      hour: "numeric",
      minute: "2-digit",
    });
    startFormats.set(withYear, format);
  }
  return format;
}

/**
 * The start in local time, month abbreviated (Dec 14, 7:45 PM in English), with the year when it differs from the
 * local year of `now` (milliseconds, the current moment by default); "Unknown" without a start or for one no date
 * can hold.
 */
export function formatSessionStart(ms: number | null | undefined, now: number = Date.now()): string {
  return formatMoment(ms, (start) => startFormat(start.getFullYear() !== new Date(now).getFullYear()).format(start));
}

/** Whole minutes, halves up, never below 0: 45m, 1h, 1h 30m, 26h 5m; "Unknown" without a duration. */
export function formatDuration(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "Unknown";
  const minutes = Math.max(0, Math.floor(ms / 60_000 + 0.5));
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours}h` : `${hours}h ${rest}m`;
}

export const sourceLabel = (source: string) => (source === "claude" ? "Claude" : "Codex");

export const pageCount = (total: number, pageSize: number) =>
  Math.max(1, Math.ceil(total / Math.max(1, pageSize)));

/** The current column while descending turns ascending; every other click asks for descending. */
export function nextSortDirection(
  current: SessionSortKey,
  direction: SortDirection,
  clicked: SessionSortKey,
): SortDirection {
  return clicked === current && direction === "desc" ? "asc" : "desc";
}
