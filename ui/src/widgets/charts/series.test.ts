// The shaping of the chart data, as tables of inputs and the series the charts draw.
import { describe, expect, it } from "vitest";
import type { ProjectDayTokens } from "../../types/api";
import { formatCompact, formatCount, formatHour } from "./format";
import { hourLegendTicks, hourSeries, projectTokenSeries, weekdaySeries } from "./series";

const tokens = (date: string, projectId: string | null, projectName: string, n: number): ProjectDayTokens => ({
  date,
  projectId,
  projectName,
  tokens: n,
});

describe("weekdaySeries", () => {
  it.each([
    [[{ day: 0, count: 3 }, { day: 6, count: 1 }], [0, 0, 0, 0, 0, 1, 3]],
    [[], [0, 0, 0, 0, 0, 0, 0]],
    [[{ day: 1, count: 4 }, { day: 1, count: 9 }], [9, 0, 0, 0, 0, 0, 0]], // a repeated day: the later one counts
  ])("%j gives Mon..Sun %j", (input, counts) => {
    const series = weekdaySeries(input);
    expect(series.map((b) => b.label)).toEqual(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]);
    expect(series.map((b) => b.count)).toEqual(counts);
  });
});

describe("hourSeries and hourLegendTicks", () => {
  it.each([
    ["a repeated hour adds up", [{ hour: 9, count: 2 }, { hour: 9, count: 3 }], { 9: 5 }, [0, 4, 8, 9, 12, 16, 20]],
    ["no sessions", [], {}, [0, 4, 8, 12, 16, 20]],
    ["hours on the axis are not repeated", [{ hour: 0, count: 1 }, { hour: 23, count: 2 }], { 0: 1, 23: 2 }, [0, 4, 8, 12, 16, 20, 23]],
    ["out-of-range hours are dropped", [{ hour: 24, count: 1 }, { hour: -1, count: 1 }], {}, [0, 4, 8, 12, 16, 20]],
  ])("%s", (_name, input, sums: Record<number, number>, ticks) => {
    const buckets = hourSeries(input);
    expect(buckets.map((b) => b.hour)).toEqual(Array.from({ length: 24 }, (_, h) => h));
    expect(buckets.map((b) => b.count)).toEqual(buckets.map((b) => sums[b.hour] ?? 0));
    expect(hourLegendTicks(buckets)).toEqual(ticks);
  });
});

describe("projectTokenSeries", () => {
  it("only the null bucket gives the single series Other", () => {
    const { rows, series } = projectTokenSeries([tokens("2026-12-01", null, "Other", 10)]);
    expect(series).toEqual([{ key: "other", name: "Other", fill: "#9CA3AF" }]);
    expect(rows).toEqual([{ date: "2026-12-01", other: 10 }]);
  });

  it("colours follow first occurrence, sums add up per date and member, rows sort by date", () => {
    const { rows, series } = projectTokenSeries([
      tokens("2026-12-02", "b", "Beta", 5),
      tokens("2026-12-01", "b", "Beta", 1),
      tokens("2026-12-02", "a", "Alpha", 7),
      tokens("2026-12-02", "b", "Beta", 2),
      tokens("2026-12-01", null, "Other", 3),
    ]);
    expect(series).toEqual([
      { key: "project0", name: "Beta", fill: "#2563EB" },
      { key: "project1", name: "Alpha", fill: "#7C3AED" },
      { key: "other", name: "Other", fill: "#9CA3AF" },
    ]);
    expect(rows).toEqual([
      { date: "2026-12-01", project0: 1, other: 3 },
      { date: "2026-12-02", project0: 7, project1: 7 },
    ]);
  });

  it("keeps five projects; a sixth falls into Other, which comes last", () => {
    const input = ["p1", "p2", "p3", "p4", "p5", "p6"].map((id, i) => tokens("2026-12-01", id, id.toUpperCase(), i + 1));
    const { rows, series } = projectTokenSeries(input);
    expect(series.map((s) => [s.key, s.name, s.fill])).toEqual([
      ["project0", "P1", "#2563EB"],
      ["project1", "P2", "#7C3AED"],
      ["project2", "P3", "#059669"],
      ["project3", "P4", "#D97706"],
      ["project4", "P5", "#DC2626"],
      ["other", "Other", "#9CA3AF"],
    ]);
    expect(rows[0]).toMatchObject({ other: 6, project4: 5 });
  });
});

describe("number and hour texts", () => {
  it.each([
    [formatCount(12345), "12,345"],
    [formatCount(1_500_000), "1,500,000"],
    [formatCount("n/a"), "n/a"],
    [formatCompact(1200), "1.2K"],
    [formatCompact(1_500_000), "1.5M"],
    [formatHour(0), "0:00"],
    [formatHour(4), "4:00"],
    [formatHour(20), "20:00"],
  ])("%s reads %s", (actual, expected) => {
    expect(actual).toBe(expected);
  });
});
