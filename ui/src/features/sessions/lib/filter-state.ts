// The sessions view's filter state, its URL query form and the filters object the backend takes. All pure: the
// clock comes in as an argument ("now"), so the same URL read at the same moment always gives the same state.
// Dates are local calendar days: bounds are built from local year/month/day, never by adding 24-hour steps, so a
// range across a daylight-saving change still spans whole days. The backend takes the six numbers only as signed
// 64-bit integers; the filters object therefore carries whole, capped numbers (see toGlobalSessionFilters).
import { localDay } from "../../../lib/format";
import type { GlobalSessionFilters, SessionSource, SessionSortKey, SortDirection } from "../../../types/api";

export const DATE_RANGES = ["today", "7d", "30d", "90d", "all", "custom"] as const;
export type DateRange = (typeof DATE_RANGES)[number];

export const DATE_RANGE_LABELS: Record<DateRange, string> = {
  today: "Today",
  "7d": "Last 7 days",
  "30d": "Last 30 days",
  "90d": "Last 90 days",
  all: "All",
  custom: "Custom",
};

/** The ranges the settings can hold; picking one saves it as the default. */
export const SAVABLE_RANGES: ReadonlySet<string> = new Set(["7d", "30d", "90d", "all"]);

export const SORT_KEYS: readonly SessionSortKey[] = [
  "startedAt",
  "source",
  "durationMs",
  "messageCount",
  "tokensIn",
  "tokensOut",
  "tokenTotal",
];

export interface SessionFilterState {
  dateRange: DateRange;
  source?: SessionSource;
  projectId?: string;
  from?: string;
  to?: string;
  durationMinMinutes?: number;
  durationMaxMinutes?: number;
  tokensMin?: number;
  tokensMax?: number;
  unmatchedOnly: boolean;
  sort: SessionSortKey;
  direction: SortDirection;
  page: number;
}

/** The four number members the filter bar edits through debounced fields. */
export type BoundMember = "durationMinMinutes" | "durationMaxMinutes" | "tokensMin" | "tokensMax";

// ---- Local calendar days ---------------------------------------------------------------------------------------

/** A local moment on the given calendar day; years below 100 stay literal (the Date constructor maps them to 19xx). */
function localMoment(year: number, monthIndex: number, day: number, h = 0, m = 0, s = 0, ms = 0): Date {
  const date = new Date(2000, 0, 1, h, m, s, ms);
  date.setFullYear(year, monthIndex, day);
  date.setHours(h, m, s, ms);
  return date;
}

function splitDate(text: string): [number, number, number] {
  const [y = 0, m = 1, d = 1] = text.split("-").map(Number);
  return [y, m - 1, d];
}

/** Accepts YYYY-MM-DD only when it names a real calendar day (2024-02-30 and 2023-13-01 are refused). */
export function parseUrlDate(text: string | null | undefined): string | undefined {
  if (text == null || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return undefined;
  const [y, m, d] = splitDate(text);
  return localDay(localMoment(y, m, d)) === text ? text : undefined;
}

/** The local day n calendar days before the day of `now`. */
function daysBefore(now: Date, n: number): string {
  return localDay(localMoment(now.getFullYear(), now.getMonth(), now.getDate() - n));
}

export function dateRangeBounds(range: DateRange, now: Date): { from?: string; to?: string } {
  if (range === "all" || range === "custom") return {};
  const n = range === "today" ? 0 : Number.parseInt(range, 10) - 1;
  return { from: daysBefore(now, n), to: daysBefore(now, 0) };
}

/** The first preset whose bounds, computed now, are exactly these two dates. */
export function presetForDates(from: string | undefined, to: string | undefined, now: Date): DateRange | undefined {
  if (from === undefined || to === undefined) return undefined;
  return (["today", "7d", "30d", "90d"] as const).find((range) => {
    const bounds = dateRangeBounds(range, now);
    return bounds.from === from && bounds.to === to;
  });
}

// ---- Query values --------------------------------------------------------------------------------------------------

/** A finite number of at least 0, or none for an empty, unreadable, negative or infinite text. */
export function parseBound(text: string | null | undefined): number | undefined {
  if (text == null || text.trim() === "") return undefined;
  const value = Number(text);
  return Number.isFinite(value) && value >= 0 ? value : undefined;
}

/** A whole page number above 0, else 1. Pages beyond 2^53 cannot be exact, so they count as unreadable too. */
export function parsePage(text: string | null | undefined): number {
  const value = parseBound(text);
  return value !== undefined && Number.isSafeInteger(value) && value > 0 ? value : 1;
}

const isDateRange = (value: string | null): value is DateRange =>
  value !== null && (DATE_RANGES as readonly string[]).includes(value);
const isSortKey = (value: string | null): value is SessionSortKey =>
  value !== null && (SORT_KEYS as readonly string[]).includes(value);

// ---- State -----------------------------------------------------------------------------------------------------------

export function defaultSessionFilters(range: string | null | undefined, now: Date): SessionFilterState {
  const dateRange: DateRange = isDateRange(range ?? null) ? (range as DateRange) : "7d";
  return {
    dateRange,
    ...dateRangeBounds(dateRange, now),
    unmatchedOnly: false,
    sort: "startedAt",
    direction: "desc",
    page: 1,
  };
}

/** Drops members that are undefined, so states compare and print cleanly. */
function compact(state: SessionFilterState): SessionFilterState {
  const out = { ...state } as Record<string, unknown>;
  for (const key of Object.keys(out)) if (out[key] === undefined) delete out[key];
  return out as unknown as SessionFilterState;
}

/** Reads the state from a URL query over the defaults; each key counts only when its (first) value is accepted. */
export function parseSessionFilters(
  query: URLSearchParams,
  defaults: SessionFilterState,
  now: Date,
): SessionFilterState {
  const source = query.get("source");
  const project = query.get("project");
  const sort = query.get("sort");
  const dir = query.get("dir");
  const rangeText = query.get("range");
  const range = isDateRange(rangeText) ? rangeText : undefined;
  const from = parseUrlDate(query.get("from"));
  const to = parseUrlDate(query.get("to"));
  const dated = from !== undefined || to !== undefined;

  let dateRange: DateRange;
  if (range !== undefined) dateRange = range;
  else if (dated) dateRange = presetForDates(from, to, now) ?? "custom";
  else dateRange = defaults.dateRange;

  const rangeBounds = range !== undefined ? dateRangeBounds(range, now) : undefined;
  const pick = (accepted: string | undefined, bound: "from" | "to") => {
    if (accepted !== undefined) return accepted;
    if (dated) return undefined;
    return rangeBounds !== undefined ? rangeBounds[bound] : defaults[bound];
  };

  return compact({
    dateRange,
    source: source === "claude" || source === "codex" ? source : undefined,
    projectId: project !== null && project.trim() !== "" ? project : undefined,
    from: pick(from, "from"),
    to: pick(to, "to"),
    durationMinMinutes: parseBound(query.get("dmin")),
    durationMaxMinutes: parseBound(query.get("dmax")),
    tokensMin: parseBound(query.get("tmin")),
    tokensMax: parseBound(query.get("tmax")),
    unmatchedOnly: query.get("unmatched") === "true",
    sort: isSortKey(sort) ? sort : defaults.sort,
    direction: dir === "asc" || dir === "desc" ? dir : defaults.direction,
    page: parsePage(query.get("page")),
  });
}

/** The URL query of a state, keys in their fixed order, each written only under its rule. */
export function sessionFiltersToQuery(state: SessionFilterState): URLSearchParams {
  const query = new URLSearchParams();
  query.set("range", state.dateRange);
  if (state.source !== undefined) query.set("source", state.source);
  if (state.projectId !== undefined) query.set("project", state.projectId);
  if (state.from !== undefined) query.set("from", state.from);
  if (state.to !== undefined) query.set("to", state.to);
  const bounds: Array<[string, number | undefined]> = [
    ["dmin", state.durationMinMinutes],
    ["dmax", state.durationMaxMinutes],
    ["tmin", state.tokensMin],
    ["tmax", state.tokensMax],
  ];
  for (const [key, value] of bounds) if (value !== undefined && Number.isFinite(value)) query.set(key, String(value));
  if (state.unmatchedOnly) query.set("unmatched", "true");
  if (state.sort !== "startedAt") query.set("sort", state.sort);
  if (state.direction !== "desc") query.set("dir", state.direction);
  if (state.page > 1) query.set("page", String(state.page));
  return query;
}

export function applyDateRange(state: SessionFilterState, range: DateRange, now: Date): SessionFilterState {
  const { from: _from, to: _to, ...rest } = state;
  return compact({ ...rest, dateRange: range, ...dateRangeBounds(range, now), page: 1 });
}

// ---- The backend's filters -------------------------------------------------------------------------------------------

const MAX_BOUND = Number.MAX_SAFE_INTEGER;
const capped = (value: number) => Math.min(value, MAX_BOUND);
/** Halves round up; the values are never negative. */
const minutesToMs = (minutes: number) => capped(Math.floor(minutes * 60_000 + 0.5));

function dayStart(day: string): number {
  const [y, m, d] = splitDate(day);
  return localMoment(y, m, d).getTime();
}

/** The start of the local day after `day`: the end bound of `day`, which the backend keeps exclusive. */
function nextDayStart(day: string): number {
  const [y, m, d] = splitDate(day);
  return localMoment(y, m, d + 1).getTime();
}

/**
 * The `filters` argument of the list and chart commands. The `to` day ends where the next local day starts: the
 * backend keeps sessions that started strictly before `startedBefore`, so a bound of 23:59:59.999 would drop a
 * session that started in the day's last millisecond. Every number is a whole number no larger than 2^53 - 1:
 * the backend rejects fractions and values beyond 64 bits. Token totals are whole, so rounding the minimum up and
 * the maximum down selects exactly the same sessions, and a bound beyond any total selects the same as the cap.
 */
export function toGlobalSessionFilters(state: SessionFilterState): GlobalSessionFilters {
  const filters: GlobalSessionFilters = {};
  if (state.source !== undefined) filters.source = state.source;
  if (state.projectId !== undefined && !state.unmatchedOnly) filters.projectId = state.projectId;
  if (state.from !== undefined) filters.startedAfter = dayStart(state.from);
  if (state.to !== undefined) filters.startedBefore = nextDayStart(state.to);
  if (state.durationMinMinutes !== undefined) filters.durationMinMs = minutesToMs(state.durationMinMinutes);
  if (state.durationMaxMinutes !== undefined) filters.durationMaxMs = minutesToMs(state.durationMaxMinutes);
  if (state.tokensMin !== undefined) filters.tokensMin = capped(Math.ceil(state.tokensMin));
  if (state.tokensMax !== undefined) filters.tokensMax = capped(Math.floor(state.tokensMax));
  if (state.unmatchedOnly) filters.unmatchedOnly = true;
  return filters;
}

// ---- Chips ---------------------------------------------------------------------------------------------------------

export interface FilterChip {
  key: "source" | "project" | "duration" | "tokens" | "unmatched";
  label: string;
  removal: SessionFilterState;
}

export function formatBounds(min: number | undefined, max: number | undefined, unit: string): string {
  if (min !== undefined && max !== undefined) return `${min}${unit}-${max}${unit}`;
  if (max !== undefined) return `<= ${max}${unit}`;
  return `>= ${min}${unit}`;
}

export function activeFilterChips(
  state: SessionFilterState,
  projects: ReadonlyArray<{ id: string; name: string }>,
): FilterChip[] {
  const chips: FilterChip[] = [];
  const without = (patch: Partial<SessionFilterState>) => compact({ ...state, ...patch, page: 1 });
  if (state.source !== undefined) {
    chips.push({
      key: "source",
      label: `Source: ${state.source === "claude" ? "Claude" : "Codex"}`,
      removal: without({ source: undefined }),
    });
  }
  if (state.projectId !== undefined) {
    const name = projects.find((p) => p.id === state.projectId)?.name ?? state.projectId;
    chips.push({ key: "project", label: `Project: ${name}`, removal: without({ projectId: undefined }) });
  }
  if (state.durationMinMinutes !== undefined || state.durationMaxMinutes !== undefined) {
    chips.push({
      key: "duration",
      label: `Duration: ${formatBounds(state.durationMinMinutes, state.durationMaxMinutes, "m")}`,
      removal: without({ durationMinMinutes: undefined, durationMaxMinutes: undefined }),
    });
  }
  if (state.tokensMin !== undefined || state.tokensMax !== undefined) {
    chips.push({
      key: "tokens",
      label: `Tokens: ${formatBounds(state.tokensMin, state.tokensMax, "")}`,
      removal: without({ tokensMin: undefined, tokensMax: undefined }),
    });
  }
  if (state.unmatchedOnly) {
    chips.push({ key: "unmatched", label: "Unmatched only", removal: without({ unmatchedOnly: false }) });
  }
  return chips;
}
