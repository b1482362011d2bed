// The drawn shapes of a plot as SVG path texts: all bars of one series in one path (two years of days is one
// element, not 731), the grid in one path, and the duration line with its dots. Stacked series sit on the sum of
// the series before them; every bar has its two top corners rounded and its bottom corners square.
import { curveMonotoneX, line } from "d3-shape";
import type { PlotArea } from "./plot-layout";

/** One series as the plot draws it: a value per category, undefined where the series has no member that day. */
export interface PlotSeries {
  key: string;
  name: string;
  colour: string;
  values: readonly (number | undefined)[];
}

const finite = (value: number | undefined) => (value !== undefined && Number.isFinite(value) && value > 0 ? value : 0);

/** The highest stack (or single value) over all categories. */
export function stackedMax(series: readonly PlotSeries[], count: number, stacked: boolean): number {
  let max = 0;
  for (let i = 0; i < count; i += 1) {
    let sum = 0;
    for (const s of series) {
      const value = finite(s.values[i]);
      sum = stacked ? sum + value : Math.max(sum, value);
    }
    max = Math.max(max, sum);
  }
  return max;
}

const round = (n: number) => Math.round(n * 100) / 100;

/** One bar from `bottom` up to `top` (y grows downwards), the top corners rounded by at most `radius`. */
export function barPath(x: number, width: number, top: number, bottom: number, radius: number): string {
  const height = bottom - top;
  if (!(width > 0) || !(height > 0)) return "";
  const r = Math.min(radius, width / 2, height);
  if (r < 0.5) return `M${round(x)},${round(bottom)}V${round(top)}H${round(x + width)}V${round(bottom)}Z`;
  return (
    `M${round(x)},${round(bottom)}V${round(top + r)}Q${round(x)},${round(top)} ${round(x + r)},${round(top)}` +
    `H${round(x + width - r)}Q${round(x + width)},${round(top)} ${round(x + width)},${round(top + r)}` +
    `V${round(bottom)}Z`
  );
}

/**
 * Bars narrower than a pixel show no corners; they are drawn as vertical segments stroked at the bar's width, which
 * covers the same rectangle but paints as thin lines (a fraction of the cost of hundreds of filled sub-pixel shapes
 * in the window's software drawing). Wider bars are filled shapes with their rounded top corners.
 */
export const strokedBars = (bandwidth: number) => bandwidth > 0 && bandwidth < 1;

/**
 * One path per series with all its bars; with `stacked` each bar stands on the series drawn before it at the same
 * category. Zero and missing values draw nothing. Narrow bars (`strokedBars`) are one "M x,bottom V top" segment at
 * the category's centre each.
 */
export function barPaths(options: {
  series: readonly PlotSeries[];
  centers: readonly number[];
  bandwidth: number;
  y: (value: number) => number;
  stacked: boolean;
  radius: number;
}): string[] {
  const { series, centers, bandwidth, y, stacked, radius } = options;
  const base = new Array<number>(centers.length).fill(0);
  const thin = strokedBars(bandwidth);
  return series.map((s) => {
    const parts: string[] = [];
    for (let i = 0; i < centers.length; i += 1) {
      const value = finite(s.values[i]);
      if (value === 0) continue;
      const from = stacked ? (base[i] ?? 0) : 0;
      const to = from + value;
      if (stacked) base[i] = to;
      if (thin) {
        const top = y(to);
        const bottom = y(from);
        if (bottom > top) parts.push(`M${round(centers[i] ?? 0)},${round(bottom)}V${round(top)}`);
      } else {
        parts.push(barPath((centers[i] ?? 0) - bandwidth / 2, bandwidth, y(to), y(from), radius));
      }
    }
    return parts.join("");
  });
}

/**
 * The monotone curve through the points of a series, broken where a category has no value: a day without sessions
 * has no average duration, and a line drawn across it would show one. A point with no neighbour is only its dot.
 */
export function linePath(centers: readonly number[], values: readonly (number | undefined)[], y: (v: number) => number) {
  const points = centers.map((x, i): [number, number] | null => {
    const value = values[i];
    return value !== undefined && Number.isFinite(value) ? [x, y(value)] : null;
  });
  const curve = line<[number, number] | null>()
    .defined((p) => p !== null)
    .x((p) => p?.[0] ?? 0)
    .y((p) => p?.[1] ?? 0)
    .curve(curveMonotoneX);
  return curve(points) ?? "";
}

/** Circles of radius r at each point, as one path of arcs. */
export function dotsPath(centers: readonly number[], values: readonly (number | undefined)[], y: (v: number) => number, r: number) {
  const parts: string[] = [];
  centers.forEach((x, i) => {
    const value = values[i];
    if (value === undefined || !Number.isFinite(value)) return;
    const cy = round(y(value));
    parts.push(`M${round(x - r)},${cy}a${r},${r} 0 1,0 ${2 * r},0a${r},${r} 0 1,0 ${-2 * r},0`);
  });
  return parts.join("");
}

/** The dashed grid: a horizontal line at each value tick and a vertical one at each labelled category. */
export function gridPath(area: PlotArea, tickYs: readonly number[], tickXs: readonly number[]): string {
  const horizontal = tickYs.map((y) => `M${round(area.left)},${round(y)}H${round(area.right)}`);
  const vertical = tickXs.map((x) => `M${round(x)},${round(area.top)}V${round(area.bottom)}`);
  return horizontal.concat(vertical).join("");
}
