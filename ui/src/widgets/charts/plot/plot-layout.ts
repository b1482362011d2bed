// The geometry of a plot, as pure functions of the data and the plot's width: the plot area inside the common
// margins and axes, the category positions (bands for bars, points for lines), the value scale with its ticks, which
// category labels fit on the axis, and the category under the pointer. No DOM here, so the rules that matter on a
// two-year range (labels never overlap or leave the drawing; a huge day keeps readable ticks) are testable as tables.
import { scaleBand, scaleLinear, scalePoint } from "d3-scale";
import { formatCompact } from "../format";

/** Height of the category axis under the plot area (the tick labels' row). */
export const CATEGORY_AXIS_HEIGHT = 30;
/** Space between the plot area's bottom edge and the top of a category label. */
export const CATEGORY_LABEL_OFFSET = 8;
/** Space between a value label's right end and the plot area. */
export const VALUE_LABEL_OFFSET = 8;
/** The least free space between two category labels. */
export const LABEL_GAP = 8;

export interface PlotMargin {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface PlotArea {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The rectangle the bars and lines are drawn in: inside the margins, right of the value axis, above the labels. */
export function plotArea(width: number, height: number, margin: PlotMargin, valueAxisWidth: number): PlotArea {
  const left = margin.left + valueAxisWidth;
  const right = Math.max(left, width - margin.right);
  const top = margin.top;
  const bottom = Math.max(top, height - margin.bottom - CATEGORY_AXIS_HEIGHT);
  return { left, right, top, bottom };
}

export interface CategoryScale {
  /** The x of each category's middle. */
  centers: number[];
  /** The width of a bar (0 for points). */
  bandwidth: number;
  /** The distance between two neighbouring categories. */
  step: number;
}

/**
 * Bars stand in equal bands with a tenth of a band free on either side of each bar; line points run from the left
 * edge of the area to its right edge (a single point stands in the middle).
 */
export function categoryScale(count: number, area: PlotArea, kind: "bars" | "line"): CategoryScale {
  const domain = Array.from({ length: count }, (_, i) => i);
  if (kind === "bars") {
    const band = scaleBand<number>().domain(domain).range([area.left, area.right]).paddingInner(0.2).paddingOuter(0.1);
    const bandwidth = band.bandwidth();
    return { centers: domain.map((i) => (band(i) ?? area.left) + bandwidth / 2), bandwidth, step: band.step() };
  }
  const point = scalePoint<number>().domain(domain).range([area.left, area.right]).padding(0);
  return { centers: domain.map((i) => point(i) ?? (area.left + area.right) / 2), bandwidth: 0, step: point.step() };
}

export interface ValueScale {
  /** Maps a value to its y. */
  y: (value: number) => number;
  /** The tick values, bottom up. */
  ticks: number[];
  /** The value at the top of the area. */
  max: number;
}

/**
 * From 0 to a rounded maximum of the data with about five ticks. Count axes take whole ticks only; an empty or
 * all-zero series still gets an axis from 0 to 1. Values beyond what a double holds exactly still get ticks.
 */
export function valueScale(dataMax: number, area: PlotArea, integer: boolean): ValueScale {
  const peak = Number.isFinite(dataMax) && dataMax > 0 ? dataMax : 1;
  const top = integer ? Math.ceil(peak) : peak;
  const scale = scaleLinear().domain([0, top]).range([area.bottom, area.top]);
  // A count axis up to 5 has a tick at every whole number; above that the rounded steps are whole already.
  if (!integer || top > 5) scale.nice(5);
  const ticks = integer && top <= 5 ? Array.from({ length: top + 1 }, (_, i) => i) : scale.ticks(5);
  const max = scale.domain()[1] ?? top;
  return { y: (value: number) => scale(value), ticks, max };
}

export interface CategoryTick {
  /** The category's index. */
  index: number;
  /** The x of the label's middle (moved inward where the label would leave the drawing). */
  x: number;
  text: string;
}

/**
 * Which category labels to draw: every n-th candidate, n chosen so the widest label plus a gap fits between two
 * drawn ones, starting at the first; each label kept inside [minX, maxX], and any label that would still touch its
 * drawn neighbour dropped. Long ranges therefore label fewer days, and no two labels ever overlap.
 */
export function layoutCategoryTicks(options: {
  centers: readonly number[];
  labels: readonly string[];
  measure: (text: string) => number;
  minX: number;
  maxX: number;
  /** The indices that may be labelled (all by default). */
  candidates?: readonly number[];
  gap?: number;
}): CategoryTick[] {
  const { centers, labels, measure, minX, maxX, gap = LABEL_GAP } = options;
  const candidates = (options.candidates ?? centers.map((_, i) => i)).filter((i) => i >= 0 && i < centers.length);
  if (candidates.length === 0) return [];
  const widths = new Map<number, number>();
  const widthOf = (index: number) => {
    let width = widths.get(index);
    if (width === undefined) {
      width = measure(labels[index] ?? "");
      widths.set(index, width);
    }
    return width;
  };
  const widest = Math.max(...candidates.map(widthOf));
  const first = centers[candidates[0] ?? 0] ?? 0;
  const last = centers[candidates[candidates.length - 1] ?? 0] ?? 0;
  const spacing = candidates.length > 1 ? (last - first) / (candidates.length - 1) : Infinity;
  const every = spacing > 0 ? Math.max(1, Math.ceil((widest + gap) / spacing)) : candidates.length;

  const ticks: CategoryTick[] = [];
  let previousRight = -Infinity;
  for (let k = 0; k < candidates.length; k += every) {
    const index = candidates[k] ?? 0;
    const width = widthOf(index);
    if (width > maxX - minX) continue;
    const x = Math.min(Math.max(centers[index] ?? 0, minX + width / 2), maxX - width / 2);
    if (x - width / 2 < previousRight + gap) continue;
    ticks.push({ index, x, text: labels[index] ?? "" });
    previousRight = x + width / 2;
  }
  return ticks;
}

/**
 * The value axis's labels: the axis's own format while every label fits the axis width, else compact numbers
 * (a day of 10^12 tokens on a count axis reads 1T rather than a label cut at the window's edge).
 */
export function valueTickLabels(
  ticks: readonly number[],
  format: (value: number) => string,
  measure: (text: string) => number,
  axisWidth: number,
): string[] {
  const room = axisWidth - VALUE_LABEL_OFFSET;
  const own = ticks.map(format);
  if (own.every((text) => measure(text) <= room)) return own;
  return ticks.map((value) => formatCompact(value));
}

/** The index of the center nearest to x (centers ascending); -1 when there is none. Binary search. */
export function nearestIndex(centers: readonly number[], x: number): number {
  if (centers.length === 0) return -1;
  let low = 0;
  let high = centers.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if ((centers[mid] ?? 0) < x) low = mid + 1;
    else high = mid;
  }
  if (low > 0 && x - (centers[low - 1] ?? 0) <= (centers[low] ?? 0) - x) return low - 1;
  return low;
}

// Widths of the tick font (12 px) per character class, from the widest of the fonts the page may fall back to
// (DejaVu Sans on a plain Debian desktop), so an estimate never comes out narrower than the drawn text.
const ESTIMATE_PX = { digit: 7.7, upper: 9.2, lower: 7.4, space: 3.9, other: 4.8 };

/** An upper estimate of a 12 px label's width, for where text cannot be measured. */
export function estimateTextWidth(text: string, fontPx = 12): number {
  let width = 0;
  for (const ch of text) {
    if (ch >= "0" && ch <= "9") width += ESTIMATE_PX.digit;
    else if (ch >= "A" && ch <= "Z") width += ESTIMATE_PX.upper;
    else if (ch >= "a" && ch <= "z") width += ESTIMATE_PX.lower;
    else if (ch === " ") width += ESTIMATE_PX.space;
    else width += ESTIMATE_PX.other;
  }
  return (width * fontPx) / 12;
}
