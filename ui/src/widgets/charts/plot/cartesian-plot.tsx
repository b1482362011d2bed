// The one plot every chart draws with: an SVG of the card's width and the common height, holding a dashed grid path,
// one path per series (bars or a line with its dots), the value labels and the category labels that fit. Its cost
// follows the number of series, not of bars: a hover finds its category by a binary search over the category
// positions under one listener, and only the cursor and the tooltip change. The plot is focusable: the arrow keys
// (and Home, End) move the same tooltip from category to category, read out through a polite live region, and a
// hidden summary describes the whole series as text.
import { memo, useId, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { ChartTooltip, type ChartTooltipEntry } from "../components/chart-tooltip";
import "../charts.css";
import { chartLook } from "../series";
import {
  CATEGORY_LABEL_OFFSET,
  VALUE_LABEL_OFFSET,
  categoryScale,
  layoutCategoryTicks,
  nearestIndex,
  plotArea,
  valueScale,
  valueTickLabels,
} from "./plot-layout";
import { barPaths, dotsPath, gridPath, linePath, stackedMax, strokedBars, type PlotSeries } from "./plot-paths";
import { measureTickText } from "./text-measure";
import { useElementWidth } from "./use-element-width";

export type { PlotSeries } from "./plot-paths";

export interface CartesianPlotProps {
  /** The chart's name, for the plot's accessible name and summary. */
  label: string;
  kind: "bars" | "line";
  /** One category per entry, in drawing order; the tooltip shows it as given. */
  categories: readonly (string | number)[];
  /** The axis text of a category (the category itself by default). */
  categoryText?: (category: string | number) => string;
  /** The categories that may carry a label on the axis (indices; all by default). */
  categoryTicks?: readonly number[];
  series: readonly PlotSeries[];
  stacked?: boolean;
  valueAxisWidth: number;
  /** The value axis's label text. */
  valueTickText?: (value: number) => string;
  /** Whole-number ticks only (count axes). */
  integerTicks?: boolean;
  /** The tooltip's and the summary's value text. */
  valueText: (value: number) => string;
}

interface Active {
  index: number;
  /** The pointer's height in the plot, or none when the keyboard moved the tooltip. */
  pointerY: number | null;
}

const plainText = (category: string | number) => String(category);
const LINE_DOT_RADIUS = 3;
const ACTIVE_DOT_RADIUS = 5;

/** The text a screen reader gets for one category: its label and each series' value. */
function categoryReadout(props: CartesianPlotProps, index: number): string {
  const text = props.categoryText ?? plainText;
  const category = props.categories[index];
  const values = props.series
    .filter((s) => s.values[index] !== undefined)
    .map((s) => `${s.name} ${props.valueText(s.values[index] ?? 0)}`);
  return `${category === undefined ? "" : text(category)}: ${values.length > 0 ? values.join(", ") : "no data"}`;
}

/** The summary behind the plot: how many categories, from which to which, and each series' total and peak. */
export function plotSummary(props: CartesianPlotProps): string {
  const text = props.categoryText ?? plainText;
  const { categories, series } = props;
  if (categories.length === 0) return `${props.label}: no data.`;
  const first = text(categories[0] ?? "");
  const last = text(categories[categories.length - 1] ?? "");
  const parts = [`${props.label}: ${categories.length} entries from ${first} to ${last}.`];
  for (const s of series) {
    let total = 0;
    let peak = -Infinity;
    let peakAt = -1;
    s.values.forEach((value, i) => {
      if (value === undefined || !Number.isFinite(value)) return;
      total += value;
      if (value > peak) {
        peak = value;
        peakAt = i;
      }
    });
    if (peakAt < 0) continue;
    const peakText = `highest ${props.valueText(peak)} at ${text(categories[peakAt] ?? "")}`;
    parts.push(props.kind === "line" ? `${s.name}: ${peakText}.` : `${s.name}: total ${props.valueText(total)}, ${peakText}.`);
  }
  parts.push("Focus the chart and use the arrow keys to read each entry.");
  return parts.join(" ");
}

function PlotSvg({ props, width, active }: { props: CartesianPlotProps; width: number; active: Active | null }) {
  const { kind, categories, series, stacked = false, valueAxisWidth, integerTicks = false } = props;
  const geometry = useMemo(() => {
    const area = plotArea(width, chartLook.height, chartLook.margin, valueAxisWidth);
    const scale = categoryScale(categories.length, area, kind);
    const values = valueScale(stackedMax(series, categories.length, stacked), area, integerTicks);
    const text = props.categoryText ?? plainText;
    const labels = categories.map((c) => text(c));
    const ticks = layoutCategoryTicks({
      centers: scale.centers,
      labels,
      measure: measureTickText,
      minX: 0,
      maxX: width,
      ...(props.categoryTicks ? { candidates: props.categoryTicks } : {}),
    });
    const valueLabels = valueTickLabels(values.ticks, props.valueTickText ?? String, measureTickText, valueAxisWidth);
    const grid = gridPath(
      area,
      values.ticks.map(values.y),
      ticks.map((t) => scale.centers[t.index] ?? 0),
    );
    const shapes =
      kind === "bars"
        ? barPaths({ series, centers: scale.centers, bandwidth: scale.bandwidth, y: values.y, stacked, radius: chartLook.barRadius })
        : series.map((s) => linePath(scale.centers, s.values, values.y));
    const dots = kind === "line" ? series.map((s) => dotsPath(scale.centers, s.values, values.y, LINE_DOT_RADIUS)) : [];
    return { area, scale, values, ticks, valueLabels, grid, shapes, dots };
  }, [width, categories, series, stacked, valueAxisWidth, integerTicks, kind, props.categoryText, props.categoryTicks, props.valueTickText]);

  const { area, scale, values, ticks, valueLabels, grid, shapes, dots } = geometry;
  const activeX = active ? scale.centers[active.index] : undefined;
  return (
    <svg className="chart-plot-surface" width={width} height={chartLook.height} aria-hidden="true" focusable="false">
      {activeX !== undefined && kind === "bars" ? (
        <rect className="chart-plot-cursor" x={activeX - scale.step / 2} y={area.top} width={scale.step}
          height={area.bottom - area.top} />
      ) : null}
      <path className="chart-plot-grid" d={grid} fill="none" strokeDasharray={chartLook.gridDash} />
      {activeX !== undefined && kind === "line" ? (
        <path className="chart-plot-cursor-line" d={`M${activeX},${area.top}V${area.bottom}`} />
      ) : null}
      {series.map((s, i) =>
        kind === "bars" && strokedBars(scale.bandwidth) ? (
          <path key={s.key} className="chart-plot-series" data-series={s.key} d={shapes[i]} fill="none"
            stroke={s.colour} strokeWidth={scale.bandwidth} />
        ) : kind === "bars" ? (
          <path key={s.key} className="chart-plot-series" data-series={s.key} d={shapes[i]} fill={s.colour} />
        ) : (
          <g key={s.key} className="chart-plot-series" data-series={s.key}>
            <path d={shapes[i]} fill="none" stroke={s.colour} strokeWidth={2} />
            <path className="chart-plot-dots" d={dots[i]} stroke={s.colour} strokeWidth={2} />
          </g>
        ),
      )}
      {activeX !== undefined && kind === "line"
        ? series.map((s) => {
            const value = active ? s.values[active.index] : undefined;
            return value === undefined ? null : (
              <circle key={s.key} className="chart-plot-active-dot" cx={activeX} cy={values.y(value)}
                r={ACTIVE_DOT_RADIUS} fill={s.colour} strokeWidth={2} />
            );
          })
        : null}
      <g className="chart-plot-value-axis" fontSize={chartLook.tick.fontSize} textAnchor="end">
        {values.ticks.map((tick, i) => (
          <text key={tick} x={area.left - VALUE_LABEL_OFFSET} y={values.y(tick)} dy="0.32em">
            {valueLabels[i]}
          </text>
        ))}
      </g>
      <g className="chart-plot-category-axis" fontSize={chartLook.tick.fontSize} textAnchor="middle">
        {ticks.map((tick) => (
          <text key={tick.index} x={tick.x} y={area.bottom + CATEGORY_LABEL_OFFSET} dy="0.71em">
            {tick.text}
          </text>
        ))}
      </g>
    </svg>
  );
}

function CartesianPlotImpl(props: CartesianPlotProps) {
  const host = useRef<HTMLDivElement>(null);
  const width = useElementWidth(host);
  const [active, setActive] = useState<Active | null>(null);
  const summaryId = useId();
  const { categories, series } = props;

  const centers = useMemo(() => {
    if (width <= 0) return [];
    const area = plotArea(width, chartLook.height, chartLook.margin, props.valueAxisWidth);
    return categoryScale(categories.length, area, props.kind).centers;
  }, [width, categories.length, props.valueAxisWidth, props.kind]);
  const summary = useMemo(() => plotSummary(props), [props]);
  // A category that left with new data (a shorter range) closes the tooltip rather than pointing past the end.
  const shown = active && active.index < categories.length ? active : null;

  const onMouseMove = (event: MouseEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const index = nearestIndex(centers, event.clientX - box.left);
    if (index < 0) return;
    const pointerY = event.clientY - box.top;
    setActive((previous) => (previous && previous.index === index && previous.pointerY !== null ? previous : { index, pointerY }));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const last = categories.length - 1;
    if (last < 0) return;
    const current = shown?.index ?? 0;
    const next: Record<string, number> = {
      ArrowRight: Math.min(last, current + 1),
      ArrowDown: Math.min(last, current + 1),
      ArrowLeft: Math.max(0, current - 1),
      ArrowUp: Math.max(0, current - 1),
      Home: 0,
      End: last,
    };
    if (event.key === "Escape") {
      setActive(null);
      return;
    }
    const index = next[event.key];
    if (index === undefined) return;
    event.preventDefault();
    setActive({ index, pointerY: null });
  };

  let tooltip: ReactNode = null;
  if (shown && width > 0) {
    const x = centers[shown.index] ?? 0;
    const payload: ChartTooltipEntry[] = series
      .filter((s) => s.values[shown.index] !== undefined)
      .map((s) => ({ name: s.name, color: s.colour, value: s.values[shown.index] }));
    const flip = x > width / 2;
    const top = Math.max(0, Math.min(chartLook.height - 40, (shown.pointerY ?? chartLook.margin.top) - 20));
    tooltip = (
      <div className="chart-plot-tooltip" style={{ left: flip ? undefined : x + 12, right: flip ? width - x + 12 : undefined, top }}>
        <ChartTooltip
          active
          label={categories[shown.index]}
          payload={payload}
          valueFormatter={(value) => (typeof value === "number" ? props.valueText(value) : String(value))}
        />
      </div>
    );
  }

  return (
    <div
      ref={host}
      className="chart-plot"
      role="group"
      tabIndex={0}
      aria-label={`${props.label} plot`}
      aria-describedby={summaryId}
      onMouseMove={onMouseMove}
      onMouseLeave={() => setActive(null)}
      onFocus={(event) => {
        if (event.target === event.currentTarget && !shown) setActive({ index: 0, pointerY: null });
      }}
      onBlur={() => setActive(null)}
      onKeyDown={onKeyDown}
    >
      {width > 0 ? <PlotSvg props={props} width={width} active={shown} /> : null}
      {tooltip}
      <p id={summaryId} className="sr-only">
        {summary}
      </p>
      <p className="sr-only" aria-live="polite">
        {shown && shown.pointerY === null ? categoryReadout(props, shown.index) : ""}
      </p>
    </div>
  );
}

/** Redrawn only when its data, its axes or its width change. */
export const CartesianPlot = memo(CartesianPlotImpl);
