// The plot's geometry as tables: which category labels are drawn at each width (never overlapping, never leaving
// the drawing, fewer for longer ranges), the value axis over the bad inputs (one huge day, no data, thousands of
// sessions in a day), and the hover lookup.
import { describe, expect, it } from "vitest";
import { chartLook } from "../series";
import {
  LABEL_GAP,
  categoryScale,
  estimateTextWidth,
  layoutCategoryTicks,
  nearestIndex,
  plotArea,
  valueScale,
  valueTickLabels,
  type CategoryTick,
} from "./plot-layout";

const DAY = 86_400_000;
/** `count` consecutive calendar days as the backend writes them, ending on 2026-04-30. */
const days = (count: number) =>
  Array.from({ length: count }, (_, i) => new Date(Date.UTC(2026, 3, 30) - (count - 1 - i) * DAY).toISOString().slice(0, 10));

function layout(labels: readonly string[], width: number, kind: "bars" | "line" = "bars", candidates?: number[]) {
  const area = plotArea(width, chartLook.height, chartLook.margin, chartLook.valueAxisWidth);
  const { centers } = categoryScale(labels.length, area, kind);
  return layoutCategoryTicks({ centers, labels, measure: estimateTextWidth, minX: 0, maxX: width, candidates });
}

/** Every drawn label inside [0, width] and at least the gap apart from the next. */
function expectReadable(ticks: readonly CategoryTick[], width: number) {
  ticks.forEach((tick, i) => {
    const half = estimateTextWidth(tick.text) / 2;
    expect(tick.x - half).toBeGreaterThanOrEqual(0);
    expect(tick.x + half).toBeLessThanOrEqual(width);
    const next = ticks[i + 1];
    if (next) expect(next.x - estimateTextWidth(next.text) / 2 - (tick.x + half)).toBeGreaterThanOrEqual(LABEL_GAP);
  });
}

describe("category labels", () => {
  // Plot widths of a chart card: one column in an 800 px window, two columns at 1,100 px, one wide column.
  it.each([
    [731, 290],
    [731, 440],
    [731, 700],
    [731, 1200],
    [90, 440],
    [30, 440],
    [7, 290],
    [1, 290],
  ])("%i days in %i px: readable, starting at the first day", (count, width) => {
    const labels = days(count);
    const ticks = layout(labels, width);
    expect(ticks.length).toBeGreaterThan(0);
    expect(ticks[0]?.index).toBe(0);
    expectReadable(ticks, width);
    expect(ticks.every((t) => t.text === labels[t.index])).toBe(true);
  });

  it("labels fewer days on a longer range and more on a wider plot", () => {
    const two = layout(days(731), 440).length;
    const month = layout(days(30), 440).length;
    expect(two).toBeLessThanOrEqual(month);
    expect(layout(days(731), 1200).length).toBeGreaterThan(two);
    // Two years at 440 px: a handful of dates, not 731.
    expect(two).toBeLessThanOrEqual(Math.floor(440 / (estimateTextWidth("2026-04-30") + LABEL_GAP)));
  });

  it("a line's end points are labelled inside the drawing, not cut at its edges", () => {
    const labels = days(12);
    const ticks = layout(labels, 440, "line");
    expectReadable(ticks, 440);
    expect(ticks[0]?.x).toBeGreaterThan(estimateTextWidth(labels[0]!) / 2 - 0.001);
  });

  it("the hour axis labels only its six hours, all of them where they fit", () => {
    const hours = Array.from({ length: 24 }, (_, h) => `${h}:00`);
    const candidates = [0, 4, 8, 12, 16, 20];
    expect(layout(hours, 440, "bars", candidates).map((t) => t.index)).toEqual(candidates);
    const narrow = layout(hours, 120, "bars", candidates);
    expect(narrow.every((t) => candidates.includes(t.index))).toBe(true);
    expectReadable(narrow, 120);
  });

  it("the same labels stay readable when the window shrinks from 1,100 to 800 px", () => {
    const labels = days(731);
    for (const width of [440, 430, 400, 350, 300, 290]) expectReadable(layout(labels, width), width);
  });
});

describe("value axis", () => {
  const area = plotArea(440, chartLook.height, chartLook.margin, chartLook.compactValueAxisWidth);

  it.each<[string, number, boolean, number, number]>([
    ["no data", 0, true, 1, 2],
    ["one session", 1, true, 1, 2],
    ["5,000 sessions in one day", 5_000, true, 5_000, 3],
    ["one day of 10^12 tokens", 1e12, false, 1e12, 3],
    ["a fractional peak on a count axis", 2.5, true, 3, 3],
  ])("%s: from 0 past the peak, whole ticks on count axes", (_name, peak, integer, atLeast, minTicks) => {
    const scale = valueScale(peak, area, integer);
    expect(scale.ticks[0]).toBe(0);
    expect(scale.max).toBeGreaterThanOrEqual(atLeast);
    expect(scale.ticks.length).toBeGreaterThanOrEqual(minTicks);
    expect(scale.ticks.length).toBeLessThanOrEqual(11);
    if (integer) expect(scale.ticks.every(Number.isInteger)).toBe(true);
    expect(scale.y(0)).toBe(area.bottom);
    expect(scale.y(scale.max)).toBe(area.top);
  });

  it.each<[string, number, (v: number) => string, number, string]>([
    ["tokens in compact numbers", 1e12, (v) => new Intl.NumberFormat("en", { notation: "compact" }).format(v), 52, "1T"],
    ["5,000 sessions grouped", 5_000, (v) => v.toLocaleString("en"), 44, "5,000"],
    ["a count too wide for its axis falls back to compact", 1e12, (v) => v.toLocaleString("en"), 44, "1T"],
  ])("%s", (_name, peak, format, axisWidth, topLabel) => {
    const scale = valueScale(peak, area, true);
    const labels = valueTickLabels(scale.ticks, format, estimateTextWidth, axisWidth);
    expect(labels.at(-1)).toBe(topLabel);
    for (const label of labels) expect(estimateTextWidth(label)).toBeLessThanOrEqual(axisWidth);
  });
});

describe("nearestIndex", () => {
  const centers = [10, 20, 30, 40];
  it.each([
    [-5, 0],
    [10, 0],
    [14.9, 0],
    [15, 0],
    [15.1, 1],
    [31, 2],
    [39, 3],
    [1000, 3],
  ])("x %d is category %i", (x, index) => {
    expect(nearestIndex(centers, x)).toBe(index);
  });

  it("no categories give -1; 731 bars are found by position", () => {
    expect(nearestIndex([], 3)).toBe(-1);
    const area = plotArea(440, chartLook.height, chartLook.margin, chartLook.valueAxisWidth);
    const { centers: many } = categoryScale(731, area, "bars");
    for (const i of [0, 1, 365, 729, 730]) expect(nearestIndex(many, many[i]!)).toBe(i);
  });
});
