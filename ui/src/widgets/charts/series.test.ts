// The shaping of the chart data, as tables of inputs and the series the charts draw.
import { describe, expect, it } from "vitest";
import type { ProjectDayTokens } from "../../types/api";
import { formatCompact, formatCount, formatHour } from "./format";
import { PROJECT_PALETTE, SERIES_COLOURS, projectColour } from "./palette";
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
    expect(series).toEqual([{ key: "other", name: "Other", fill: SERIES_COLOURS.other }]);
    expect(rows).toEqual([{ date: "2026-12-01", other: 10 }]);
  });

  it("series follow first occurrence in their projects' own colours, sums add up per date and member, rows sort by date", () => {
    const { rows, series } = projectTokenSeries([
      tokens("2026-12-02", "b", "Beta", 5),
      tokens("2026-12-01", "b", "Beta", 1),
      tokens("2026-12-02", "a", "Alpha", 7),
      tokens("2026-12-02", "b", "Beta", 2),
      tokens("2026-12-01", null, "Other", 3),
    ]);
    // "b" and "a" own different colours, so each keeps its own.
    expect(projectColour("a")).not.toBe(projectColour("b"));
    expect(series).toEqual([
      { key: "project0", name: "Beta", fill: projectColour("b") },
      { key: "project1", name: "Alpha", fill: projectColour("a") },
      { key: "other", name: "Other", fill: SERIES_COLOURS.other },
    ]);
    expect(rows).toEqual([
      { date: "2026-12-01", project0: 1, other: 3 },
      { date: "2026-12-02", project0: 7, project1: 7 },
    ]);
  });

  it("keeps five projects; a sixth falls into Other, which comes last", () => {
    const input = ["p1", "p2", "p3", "p4", "p5", "p6"].map((id, i) => tokens("2026-12-01", id, id.toUpperCase(), i + 1));
    const { rows, series } = projectTokenSeries(input);
    expect(series.map((s) => [s.key, s.name])).toEqual([
      ["project0", "P1"],
      ["project1", "P2"],
      ["project2", "P3"],
      ["project3", "P4"],
      ["project4", "P5"],
      ["other", "Other"],
    ]);
    const fills = series.slice(0, 5).map((s) => s.fill);
    expect(new Set(fills).size).toBe(5);
    for (const fill of fills) expect(PROJECT_PALETTE).toContain(fill);
    expect(series[5]?.fill).toBe(SERIES_COLOURS.other);
    expect(rows[0]).toMatchObject({ other: 6, project4: 5 });
  });

  it("a project keeps its colour when the filter changes what else is shown and in which order", () => {
    const alpha = (date: string) => tokens(date, "alpha-1", "Alpha", 4);
    const beta = (date: string) => tokens(date, "beta-2", "Beta", 2);
    const colourOf = (entries: ProjectDayTokens[]) =>
      projectTokenSeries(entries).series.find((s) => s.name === "Alpha")?.fill;
    // Alone, second behind Beta, and first: the same colour, its own.
    const shown = [
      colourOf([alpha("2026-03-08")]),
      colourOf([beta("2026-03-07"), alpha("2026-03-08")]),
      colourOf([alpha("2026-03-07"), beta("2026-03-08")]),
    ];
    expect(shown).toEqual([projectColour("alpha-1"), projectColour("alpha-1"), projectColour("alpha-1")]);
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
