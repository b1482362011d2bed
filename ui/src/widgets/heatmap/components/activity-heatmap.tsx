// The portfolio's 90-day calendar of sessions started per day, drawn as SVG by hand: the week columns, partial
// first and last columns and month-label rule are simpler to write than to bend a calendar library into. Each
// square's tooltip is an SVG <title> text node, so project names from logs stay text.
import { memo, useLayoutEffect, useMemo, useRef } from "react";
import { measureSince } from "../../../lib/timing";
import type { HeatmapDay } from "../../../types/api";
import { buildHeatmapLayout, heatmapCellClass, heatmapCellTitle } from "../heatmap-layout";
import "./heatmap.css";

const STEP = 12;
const SQUARE = 11;
const LEFT = 28;
const TOP = 14;
const WEEKDAY_LABELS = [
  { row: 1, text: "Mon" },
  { row: 3, text: "Wed" },
  { row: 5, text: "Fri" },
];

interface ActivityHeatmapProps {
  days?: readonly HeatmapDay[];
  /** The last day shown; the current moment by default, read at each drawing. */
  endDate?: Date;
}

const NO_DAYS: readonly HeatmapDay[] = [];

/** Drawn again when its list changes (the page's other updates leave it alone); reads the date at each drawing. */
export const ActivityHeatmap = memo(function ActivityHeatmap({ days = NO_DAYS, endDate }: ActivityHeatmapProps) {
  // When this drawing began; the effect below reads the value of the drawing it follows.
  const started = useRef(0);
  started.current = performance.now();
  const end = endDate ?? new Date();
  const [year, month, day] = [end.getFullYear(), end.getMonth(), end.getDate()];
  // The layout changes with the end's calendar day, not with its time of day.
  const layout = useMemo(() => buildHeatmapLayout(days, new Date(year, month, day)), [days, year, month, day]);

  useLayoutEffect(() => {
    // Only drawings that laid the calendar out again are timed.
    measureSince("vesk:heatmap-draw", started.current);
  }, [layout]);

  const width = LEFT + layout.columns * STEP;
  const height = TOP + 7 * STEP;
  return (
    <section className="chart-card activity-heatmap" aria-label="Activity heatmap for the last 90 days">
      <header className="activity-heatmap-header">
        <h2>Activity: last 90 days</h2>
        <p>Sessions started per day</p>
      </header>
      <div className="activity-heatmap-scroll">
        <svg
          className="activity-heatmap-calendar"
          width="100%"
          height="136"
          viewBox={`0 0 ${width} ${height}`}
          role="img"
          aria-label="Sessions started per day"
        >
          {layout.monthLabels.map(({ column, text }) => (
            <text key={`m${column}`} className="heatmap-month-label" x={LEFT + column * STEP} y={TOP - 4}>
              {text}
            </text>
          ))}
          {WEEKDAY_LABELS.map(({ row, text }) => (
            <text key={text} className="heatmap-weekday-label" x={0} y={TOP + row * STEP + SQUARE - 2}>
              {text}
            </text>
          ))}
          {layout.cells.map((cell) => (
            <rect
              key={cell.date}
              className={heatmapCellClass(cell.value)}
              data-date={cell.date}
              x={LEFT + cell.column * STEP}
              y={TOP + cell.row * STEP}
              width={SQUARE}
              height={SQUARE}
              rx={1}
              ry={1}
            >
              <title>{heatmapCellTitle(cell.value)}</title>
            </rect>
          ))}
        </svg>
      </div>
    </section>
  );
});
