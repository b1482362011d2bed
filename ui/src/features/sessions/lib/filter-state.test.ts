// The filter state against a fixed clock in the suite's time zone (America/Los_Angeles, pinned in the config):
// one table per operation, a round trip over generated states, a week across the end of daylight saving, and the
// whole, capped numbers sent to the backend.
import { describe, expect, it } from "vitest";
import {
  activeFilterChips,
  applyDateRange,
  dateRangeBounds,
  defaultSessionFilters,
  parseBound,
  parsePage,
  parseSessionFilters,
  parseUrlDate,
  presetForDates,
  sessionFiltersToQuery,
  toGlobalSessionFilters,
  type DateRange,
  type SessionFilterState,
} from "./filter-state";

const NOW = new Date(2026, 11, 14, 15, 30); // 2026-12-14, mid-afternoon local
const local = (y: number, m: number, d: number, h = 0, min = 0, s = 0, ms = 0) =>
  new Date(y, m - 1, d, h, min, s, ms).getTime();
const defaults7d = defaultSessionFilters("7d", NOW);
const read = (query: string, defaults = defaults7d) => parseSessionFilters(new URLSearchParams(query), defaults, NOW);

describe("time zone of the suite", () => {
  it("is pinned to a zone with daylight saving", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe("America/Los_Angeles");
  });
});

describe("dates", () => {
  it.each([
    ["2026-12-14", "2026-12-14"],
    ["2024-02-29", "2024-02-29"],
    ["2024-02-30", undefined],
    ["2023-13-01", undefined],
    ["2023-00-10", undefined],
    ["2026-1-01", undefined],
    ["2026-01-01T00", undefined],
    ["0099-01-01", "0099-01-01"],
    ["", undefined],
  ])("parseUrlDate(%j) is %j", (text, expected) => {
    expect(parseUrlDate(text)).toBe(expected);
  });

  it.each<[DateRange, string | undefined, string | undefined]>([
    ["today", "2026-12-14", "2026-12-14"],
    ["7d", "2026-12-08", "2026-12-14"],
    ["30d", "2026-11-15", "2026-12-14"],
    ["90d", "2026-09-16", "2026-12-14"],
    ["all", undefined, undefined],
    ["custom", undefined, undefined],
  ])("dateRangeBounds(%s) is %s .. %s", (range, from, to) => {
    expect(dateRangeBounds(range, NOW)).toEqual(from === undefined ? {} : { from, to });
  });

  it.each([
    ["2026-12-14", "2026-12-14", "today"],
    ["2026-12-08", "2026-12-14", "7d"],
    ["2026-12-07", "2026-12-13", undefined],
    ["2026-11-15", "2026-12-14", "30d"],
    ["2026-09-16", "2026-12-14", "90d"],
    ["2026-12-08", undefined, undefined],
  ])("presetForDates(%s, %s) is %s", (from, to, preset) => {
    expect(presetForDates(from, to, NOW)).toBe(preset);
  });

  it("counts a week across the end of daylight saving in calendar days, not 7 × 24 hours", () => {
    const now = new Date(2026, 10, 3, 9); // 2026-11-03; clocks went back on 2026-11-01
    const state = defaultSessionFilters("7d", now);
    expect([state.from, state.to]).toEqual(["2026-10-28", "2026-11-03"]);
    const filters = toGlobalSessionFilters(state);
    expect(filters.startedAfter).toBe(local(2026, 10, 28));
    expect(filters.startedBefore).toBe(local(2026, 11, 4));
    expect(filters.startedBefore! - filters.startedAfter!).toBe(7 * 86_400_000 + 3_600_000);
  });
});

describe("query values", () => {
  it.each([
    ["0", 0],
    ["1.5", 1.5],
    ["15", 15],
    ["1e3", 1000],
    ["", undefined],
    ["  ", undefined],
    ["-1", undefined],
    ["abc", undefined],
    ["Infinity", undefined],
    ["NaN", undefined],
  ])("parseBound(%j) is %j", (text, expected) => {
    expect(parseBound(text)).toBe(expected);
  });

  it.each([
    ["3", 3],
    ["0", 1],
    ["-1", 1],
    ["2.5", 1],
    ["abc", 1],
    ["", 1],
    ["1e300", 1],
  ])("parsePage(%j) is %j", (text, expected) => {
    expect(parsePage(text)).toBe(expected);
  });
});

describe("parseSessionFilters", () => {
  const defaults30d = defaultSessionFilters("30d", NOW);
  it.each<[string, string, Partial<SessionFilterState>]>([
    ["no query over 30d", "", { dateRange: "30d", from: "2026-11-15", to: "2026-12-14", page: 1, sort: "startedAt" }],
    ["range=all", "range=all", { dateRange: "all", from: undefined, to: undefined }],
    ["range=custom without dates", "range=custom", { dateRange: "custom", from: undefined, to: undefined }],
    ["range=bogus", "range=bogus", { dateRange: "30d", from: "2026-11-15", to: "2026-12-14" }],
    ["dates of the last 7 days", "from=2026-12-08&to=2026-12-14", { dateRange: "7d", from: "2026-12-08" }],
    ["the same dates a day older", "from=2026-12-07&to=2026-12-13", { dateRange: "custom", to: "2026-12-13" }],
    ["only to", "to=2026-12-01", { dateRange: "custom", from: undefined, to: "2026-12-01" }],
    ["range=7d with from", "range=7d&from=2026-01-01", { dateRange: "7d", from: "2026-01-01", to: undefined }],
    ["an impossible from", "from=2024-02-30", { dateRange: "30d", from: "2026-11-15" }],
    ["dmin=15", "dmin=15", { durationMinMinutes: 15 }],
    ["dmin=-5 and dmax=abc", "dmin=-5&dmax=abc", { durationMinMinutes: undefined, durationMaxMinutes: undefined }],
    ["dmin=0", "dmin=0", { durationMinMinutes: 0 }],
    ["page=0", "page=0", { page: 1 }],
    ["page=2.5", "page=2.5", { page: 1 }],
    ["unmatched=1", "unmatched=1", { unmatchedOnly: false }],
    ["unmatched with a project", "unmatched=true&project=x", { unmatchedOnly: true, projectId: "x" }],
    ["sort=tokenTotal", "sort=tokenTotal", { sort: "tokenTotal" }],
    ["sort=DROP and dir=up", "sort=DROP&dir=up", { sort: "startedAt", direction: "desc" }],
    ["source=gemini", "source=gemini", { source: undefined }],
    ["a blank project", "project=%20%20", { projectId: undefined }],
    ["a project id kept untrimmed", "project=%20a%2Fb%3Fc%23d%20", { projectId: " a/b?c#d " }],
    [
      "every key repeated: the first value counts",
      "range=all&range=7d&source=codex&source=claude&dmin=5&dmin=9&page=2&page=3&sort=source&sort=tokensIn",
      { dateRange: "all", source: "codex", durationMinMinutes: 5, page: 2, sort: "source" },
    ],
    [
      "a rejected first value is not replaced by a later one",
      "source=x&source=claude",
      { source: undefined },
    ],
  ])("%s", (_name, query, expected) => {
    const state = read(query, defaults30d) as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) expect([key, state[key]]).toEqual([key, value]);
  });

  it("without a range from the settings, defaults to the last 7 days", () => {
    expect(defaultSessionFilters(undefined, NOW)).toEqual({
      dateRange: "7d",
      from: "2026-12-08",
      to: "2026-12-14",
      unmatchedOnly: false,
      sort: "startedAt",
      direction: "desc",
      page: 1,
    });
  });
});

describe("sessionFiltersToQuery", () => {
  it.each<[string, SessionFilterState, string]>([
    ["the 7-day default", defaults7d, "range=7d&from=2026-12-08&to=2026-12-14"],
    [
      "asc, page 3 and unmatched after the date keys",
      { ...defaults7d, direction: "asc", page: 3, unmatchedOnly: true },
      "range=7d&from=2026-12-08&to=2026-12-14&unmatched=true&dir=asc&page=3",
    ],
    [
      "every key in its order",
      {
        dateRange: "custom",
        source: "codex",
        projectId: "a b/c",
        from: "2026-01-01",
        to: "2026-02-01",
        durationMinMinutes: 0.5,
        durationMaxMinutes: 30,
        tokensMin: 1000,
        tokensMax: 1e30,
        unmatchedOnly: true,
        sort: "tokenTotal",
        direction: "asc",
        page: 2,
      },
      "range=custom&source=codex&project=a+b%2Fc&from=2026-01-01&to=2026-02-01&dmin=0.5&dmax=30&tmin=1000" +
        "&tmax=1e%2B30&unmatched=true&sort=tokenTotal&dir=asc&page=2",
    ],
  ])("%s", (_name, state, query) => {
    expect(sessionFiltersToQuery(state).toString()).toBe(query);
  });

  it("reads back every generated state unchanged, and a preset's dates keep the preset", () => {
    // A small deterministic generator (no seed file, no library): every member takes each of its values.
    let seed = 7;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const pick = <T,>(values: readonly T[]) => values[next(values.length)]!;
    const ranges: DateRange[] = ["today", "7d", "30d", "90d", "all", "custom"];
    const bounds = [undefined, 0, 0.5, 15, 1e30, 123456789];
    for (let i = 0; i < 500; i += 1) {
      const dateRange = pick(ranges);
      let state: SessionFilterState = applyDateRange(defaults7d, dateRange, NOW);
      state = {
        ...state,
        source: pick([undefined, "claude", "codex"] as const),
        projectId: pick([undefined, "alpha-1234abcd", "a b?c#d/e", " x "]),
        durationMinMinutes: pick(bounds),
        durationMaxMinutes: pick(bounds),
        tokensMin: pick(bounds),
        tokensMax: pick(bounds),
        unmatchedOnly: pick([false, true]),
        sort: pick(["startedAt", "source", "durationMs", "messageCount", "tokensIn", "tokensOut", "tokenTotal"] as const),
        direction: pick(["asc", "desc"] as const),
        page: pick([1, 2, 9, 10_000]),
      };
      if (dateRange === "custom") state = { ...state, from: pick([undefined, "2026-01-31"]), to: pick([undefined, "2026-02-28"]) };
      const cleaned = JSON.parse(JSON.stringify(state)) as SessionFilterState;
      const back = parseSessionFilters(sessionFiltersToQuery(state), defaultSessionFilters("30d", NOW), NOW);
      expect(back).toEqual(cleaned);
    }
  });
});

describe("applyDateRange", () => {
  it.each<[DateRange, string | undefined, string | undefined]>([
    ["today", "2026-12-14", "2026-12-14"],
    ["90d", "2026-09-16", "2026-12-14"],
    ["all", undefined, undefined],
    ["custom", undefined, undefined],
  ])("%s on page 4 sets the bounds and page 1", (range, from, to) => {
    const state = applyDateRange({ ...defaults7d, page: 4, source: "claude" }, range, NOW);
    expect(state).toMatchObject({ dateRange: range, page: 1, source: "claude" });
    expect(state.from).toBe(from);
    expect(state.to).toBe(to);
  });
});

describe("toGlobalSessionFilters", () => {
  const base = applyDateRange(defaults7d, "all", NOW);
  it.each<[string, Partial<SessionFilterState>, Record<string, unknown>]>([
    ["nothing set", {}, {}],
    [
      "the 30-day default: local midnight to the next day's local midnight",
      defaultSessionFilters("30d", NOW),
      { startedAfter: local(2026, 11, 15), startedBefore: local(2026, 12, 15) },
    ],
    ["dmin=15", { durationMinMinutes: 15 }, { durationMinMs: 900_000 }],
    ["dmin=0.5", { durationMinMinutes: 0.5 }, { durationMinMs: 30_000 }],
    ["a duration rounding half up", { durationMaxMinutes: 0.0000125 }, { durationMaxMs: 1 }],
    ["a fractional token range rounds inwards", { tokensMin: 1.5, tokensMax: 1.5 }, { tokensMin: 2, tokensMax: 1 }],
    [
      "bounds beyond 2^53 are capped",
      { tokensMin: 1e30, tokensMax: 1e30, durationMinMinutes: 1e30, durationMaxMinutes: 1e300 },
      {
        tokensMin: Number.MAX_SAFE_INTEGER,
        tokensMax: Number.MAX_SAFE_INTEGER,
        durationMinMs: Number.MAX_SAFE_INTEGER,
        durationMaxMs: Number.MAX_SAFE_INTEGER,
      },
    ],
    ["a bound of 0", { tokensMin: 0, durationMinMinutes: 0 }, { tokensMin: 0, durationMinMs: 0 }],
    ["unmatched with a project drops the project", { unmatchedOnly: true, projectId: "x" }, { unmatchedOnly: true }],
    ["source and project", { source: "codex", projectId: "a b" }, { source: "codex", projectId: "a b" }],
    ["custom with only to", { dateRange: "custom", to: "2026-12-01" }, { startedBefore: local(2026, 12, 2) }],
    ["the last day of a year ends at the next year's first midnight", { dateRange: "custom", to: "2026-12-31" },
      { startedBefore: local(2027, 1, 1) }],
  ])("%s", (_name, patch, expected) => {
    const filters = toGlobalSessionFilters({ ...base, ...patch });
    expect(filters).toEqual(expected);
    for (const value of Object.values(filters)) {
      if (typeof value === "number") expect(Number.isSafeInteger(value)).toBe(true);
    }
  });
});

describe("the bounds of a day as the backend applies them", () => {
  // The backend keeps a session when startedAfter <= start < startedBefore.
  const passes = (filters: { startedAfter?: number | null; startedBefore?: number | null }, start: number) =>
    (filters.startedAfter == null || start >= filters.startedAfter) &&
    (filters.startedBefore == null || start < filters.startedBefore);

  it.each<[string, string, Array<[string, number, boolean]>]>([
    [
      "an ordinary day",
      "2026-12-14",
      [
        ["its first millisecond", local(2026, 12, 14), true],
        ["its last millisecond", local(2026, 12, 14, 23, 59, 59, 999), true],
        ["the next day's first millisecond", local(2026, 12, 15), false],
        ["the day before's last millisecond", local(2026, 12, 13, 23, 59, 59, 999), false],
      ],
    ],
    [
      "the 25-hour day clocks go back",
      "2026-11-01",
      [
        ["the repeated hour's second pass", local(2026, 11, 1, 1, 30) + 3_600_000, true],
        ["its last millisecond", local(2026, 11, 1, 23, 59, 59, 999), true],
        ["the next day's first millisecond", local(2026, 11, 2), false],
      ],
    ],
    [
      "the 23-hour day clocks go forward",
      "2026-03-08",
      [
        ["its last millisecond", local(2026, 3, 8, 23, 59, 59, 999), true],
        ["the next day's first millisecond", local(2026, 3, 9), false],
      ],
    ],
  ])("%s: a one-day custom range keeps exactly the day's sessions", (_name, day, starts) => {
    const filters = toGlobalSessionFilters({ ...defaultSessionFilters("7d", NOW), dateRange: "custom", from: day, to: day });
    for (const [what, start, kept] of starts) expect(passes(filters, start), what).toBe(kept);
  });
});

describe("activeFilterChips", () => {
  const projects = [{ id: "alpha-1", name: "Alpha" }];
  it.each<[string, Partial<SessionFilterState>, string[]]>([
    ["no filter (the date range never has a chip)", { dateRange: "custom", from: "2026-01-01" }, []],
    ["dmin=15", { durationMinMinutes: 15 }, ["Duration: >= 15m"]],
    ["dmin=0", { durationMinMinutes: 0 }, ["Duration: >= 0m"]],
    ["only dmax", { durationMaxMinutes: 30 }, ["Duration: <= 30m"]],
    ["tokens 1000-5000", { tokensMin: 1000, tokensMax: 5000 }, ["Tokens: 1000-5000"]],
    ["large numbers stay ungrouped", { tokensMin: 1234567 }, ["Tokens: >= 1234567"]],
    [
      "all five in order",
      { unmatchedOnly: true, tokensMax: 9, durationMinMinutes: 5, durationMaxMinutes: 30, projectId: "alpha-1", source: "claude" },
      ["Source: Claude", "Project: Alpha", "Duration: 5m-30m", "Tokens: <= 9", "Unmatched only"],
    ],
    ["an unknown project shows its raw id", { projectId: "gone/1 2" }, ["Project: gone/1 2"]],
  ])("%s", (_name, patch, labels) => {
    expect(activeFilterChips({ ...defaults7d, ...patch }, projects).map((chip) => chip.label)).toEqual(labels);
  });

  it("a chip's removal clears its members and returns to page 1, keeping the rest", () => {
    const state = { ...defaults7d, page: 4, source: "codex" as const, durationMinMinutes: 5, durationMaxMinutes: 9 };
    const [source, duration] = activeFilterChips(state, projects);
    expect(source!.removal).toEqual({ ...defaults7d, durationMinMinutes: 5, durationMaxMinutes: 9, page: 1 });
    expect(duration!.removal).toEqual({ ...defaults7d, source: "codex", page: 1 });
  });
});
