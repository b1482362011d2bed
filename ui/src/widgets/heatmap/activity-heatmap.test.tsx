import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { HeatmapDay } from "../../types/api";
import { ActivityHeatmap } from "./components/activity-heatmap";
import { buildHeatmapLayout, heatmapCellClass, heatmapCellTitle, parseDayKey } from "./heatmap-layout";

// The suite runs in America/Los_Angeles. 2026-03-20 is a Friday; the 90 days start on Sunday 2025-12-21 and
// cross the spring change of daylight saving on 2026-03-08.
const END = new Date(2026, 2, 20, 23, 30);
const grouped = (n: number) => new Intl.NumberFormat().format(n);

const day = (date: string, sessionCount: number, topProjectName: string | null = null, tokenTotal = 0): HeatmapDay => ({
  date,
  sessionCount,
  tokenTotal,
  topProjectId: topProjectName,
  topProjectName,
});

function squares(container: HTMLElement) {
  return Array.from(container.querySelectorAll("rect"));
}

describe("calendar layout", () => {
  it("runs in a time zone west of UTC with daylight saving", () => {
    expect([new Date(2026, 0, 1).getTimezoneOffset(), new Date(2026, 6, 1).getTimezoneOffset()]).toEqual([480, 420]);
  });

  it.each([
    // end day, its weekday, columns, empty places in the first and in the last column
    ["a Friday", END, 13, 0, 1],
    ["a Saturday", new Date(2026, 2, 21, 0, 5), 13, 1, 0],
    ["a Wednesday", new Date(2026, 6, 1), 14, 5, 3],
  ])("90 days ending on %s", (_name, end, columns, emptyFirst, emptyLast) => {
    const layout = buildHeatmapLayout([], end);
    expect(layout.cells).toHaveLength(90);
    expect(layout.columns).toBe(columns);
    expect(layout.cells[0]?.row).toBe(emptyFirst);
    expect(layout.cells[0]?.column).toBe(0);
    expect(layout.cells.at(-1)).toMatchObject({ column: columns - 1, row: 6 - emptyLast });
    // Every place is used once, in date order down the columns.
    const slots = layout.cells.map((c) => c.column * 7 + c.row);
    expect(slots).toEqual(slots.map((_, i) => emptyFirst + i));
  });

  it("names a month above the column before the one whose Sunday is in the month's first week", () => {
    // Sundays: col 0 Dec 21, col 2 Jan 4, col 6 Feb 1, col 10 Mar 1, col 12 Mar 15 (last column: nothing after it).
    expect(buildHeatmapLayout([], END).monthLabels).toEqual([
      { column: 1, text: "Jan" },
      { column: 5, text: "Feb" },
      { column: 9, text: "Mar" },
    ]);
  });

  it("puts a value into its own local day, also on the day daylight saving starts, and skips days outside", () => {
    const layout = buildHeatmapLayout(
      [day("2026-03-08", 3, "alpha"), day("2025-12-11", 99), day("2026-03-21", 50), day("not a day", 5)],
      END,
    );
    const placed = layout.cells.filter((c) => c.value);
    expect(placed.map((c) => [c.date, c.row, c.value?.count])).toEqual([["2026-03-08", 0, 3]]);
  });

  it("keeps the last of two entries for one day, whatever the order of the list", () => {
    const layout = buildHeatmapLayout([day("2026-03-20", 2), day("2026-01-01", 1), day("2026-03-20", 9)], END);
    expect(layout.cells.filter((c) => c.value).map((c) => [c.date, c.value?.count])).toEqual([
      ["2026-01-01", 1],
      ["2026-03-20", 9],
    ]);
  });

  it.each([
    ["2026-03-08", [2026, 2, 8]],
    ["0099-01-02", [99, 0, 2]],
    ["2026-02-30", null],
    ["2026-3-8", null],
    ["2026-03-08T00:00:00Z", null],
  ])("reads the day key %s as a local date", (key, expected) => {
    const date = parseDayKey(key);
    expect(date && [date.getFullYear(), date.getMonth(), date.getDate(), date.getHours()]).toEqual(
      expected && [...expected, 0],
    );
  });
});

describe("squares", () => {
  it.each([
    [0, 0],
    [1, 1],
    [2, 2],
    [3, 2],
    [4, 3],
    [7, 3],
    [8, 4],
    [14, 4],
    [15, 5],
    [9_007_199_254_740_991, 5],
  ])("count %d is shade %d", (count, shade) => {
    expect(heatmapCellClass({ date: "2026-01-01", count, tokenTotal: 0, topProjectName: null })).toBe(
      `heatmap-cell-${shade}`,
    );
  });

  it("titles a square with the count, the busiest project and the tokens", () => {
    expect(heatmapCellTitle({ date: "d", count: 1, tokenTotal: 1234, topProjectName: "alpha" })).toBe(
      `1 session · alpha · ${grouped(1234)} tokens`,
    );
    expect(heatmapCellTitle({ date: "d", count: 2, tokenTotal: 0, topProjectName: null })).toBe(
      "2 sessions · unattributed · 0 tokens",
    );
    expect(heatmapCellTitle(undefined)).toBe("0 sessions · unattributed · 0 tokens");
    expect(heatmapCellClass(undefined)).toBe("heatmap-cell-0");
  });
});

describe("ActivityHeatmap", () => {
  it("draws 90 grey squares for an empty list, with the weekday and month labels", () => {
    const { container } = render(<ActivityHeatmap days={[]} endDate={END} />);
    expect(screen.getByRole("region", { name: "Activity heatmap for the last 90 days" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Activity: last 90 days" })).toBeInTheDocument();
    expect(squares(container)).toHaveLength(90);
    expect(squares(container).every((r) => r.getAttribute("class") === "heatmap-cell-0")).toBe(true);
    expect(Array.from(container.querySelectorAll("text"), (t) => t.textContent)).toEqual([
      "Jan",
      "Feb",
      "Mar",
      "Mon",
      "Wed",
      "Fri",
    ]);
  });

  it("shades and titles the days it is given, and renders project names as text", () => {
    const name = "<b>röd</b> مشروع 🚀";
    const { container } = render(
      <ActivityHeatmap days={[day("2026-03-08", 15, name, 2_000_000), day("2026-03-20", 1, "alpha", 5)]} endDate={END} />,
    );
    const rect = container.querySelector("rect[data-date='2026-03-08']");
    expect(rect).toHaveClass("heatmap-cell-5");
    expect(rect?.querySelector("title")?.textContent).toBe(`15 sessions · ${name} · ${grouped(2_000_000)} tokens`);
    expect(container.querySelector("b")).toBeNull();
    // Today is the last square.
    expect(squares(container).at(-1)?.getAttribute("data-date")).toBe("2026-03-20");
    expect(squares(container).at(-1)).toHaveClass("heatmap-cell-1");
  });

  it("times only the drawings that laid the calendar out again, each from the start of its own drawing", () => {
    const measure = vi.spyOn(performance, "measure");
    const draws = () => measure.mock.calls.filter(([name]) => name === "vesk:heatmap-draw");
    const days = [day("2026-03-20", 1)];
    const { rerender } = render(<ActivityHeatmap days={days} endDate={END} />);
    expect(draws()).toHaveLength(1);

    // A later moment of the same day redraws the view but keeps the layout: not timed.
    rerender(<ActivityHeatmap days={days} endDate={new Date(2026, 2, 20, 23, 45)} />);
    expect(draws()).toHaveLength(1);

    const before = performance.now();
    rerender(<ActivityHeatmap days={days} endDate={new Date(2026, 2, 21, 0, 5)} />);
    expect(draws()).toHaveLength(2);
    rerender(<ActivityHeatmap days={[day("2026-03-21", 2)]} endDate={new Date(2026, 2, 21, 0, 10)} />);
    expect(draws()).toHaveLength(3);
    for (const [, options] of draws().slice(1)) {
      const { start, end } = options as { start: number; end: number };
      expect(start).toBeGreaterThanOrEqual(before);
      expect(end).toBeGreaterThanOrEqual(start);
    }
  });
});
