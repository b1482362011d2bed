// Pieces the charts share: the legend row of chips under a plot and the tooltip hook-up with grouped numbers.
import type { ReactNode } from "react";
import { formatCount } from "../format";
import { ChartTooltip, type ChartTooltipEntry } from "./chart-tooltip";

export function LegendRow({ label, chips }: { label: string; chips: readonly ReactNode[] }) {
  return (
    <div className="chart-legend-row" role="group" aria-label={label}>
      {chips.map((chip, index) => (
        <span className="chart-legend-chip" key={index}>
          {chip}
        </span>
      ))}
    </div>
  );
}

/** The `content` of a chart's tooltip: the shared box with grouped numbers (or another formatter). */
export function tooltipContent(valueFormatter: (value: unknown) => ReactNode = formatCount) {
  return function TooltipContent(props: { active?: boolean; label?: unknown; payload?: readonly unknown[] }) {
    return (
      <ChartTooltip
        active={props.active}
        label={props.label}
        payload={props.payload as readonly ChartTooltipEntry[] | undefined}
        valueFormatter={valueFormatter}
      />
    );
  };
}
