// Cell texts and paging rules of the sessions table.
import type { SessionSortKey, SortDirection } from "../../types/api";

let startFormat: Intl.DateTimeFormat | undefined;

/** The start in local time, month abbreviated, no year (Dec 14, 7:45 PM in English); "Unknown" without one. */
export function formatSessionStart(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "Unknown";
  startFormat ??= new Intl.DateTimeFormat(undefined, {
    month: "short",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
  });
  return startFormat.format(new Date(ms));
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
