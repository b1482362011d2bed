// The hover box of every chart. The charting component hands over the hovered category and one entry per series;
// entries may lack a name, colour or value, and the label may be 0 (the first hour), which still gets its row.
import type { ReactNode } from "react";

export interface ChartTooltipEntry {
  name?: unknown;
  color?: string;
  value?: unknown;
}

export interface ChartTooltipProps {
  active?: boolean;
  label?: unknown;
  payload?: readonly ChartTooltipEntry[];
  valueFormatter?: (value: unknown) => ReactNode;
}

const plainText = (value: unknown) => String(value);

export function ChartTooltip({ active, label, payload, valueFormatter = plainText }: ChartTooltipProps) {
  if (!active || !payload || payload.length === 0) return null;
  return (
    <div className="chart-tooltip">
      {label !== undefined && label !== null && label !== "" ? (
        <p className="chart-tooltip-label">{String(label)}</p>
      ) : null}
      {payload.map((entry, index) => (
        <p className="chart-tooltip-row" key={index}>
          <span className="chart-tooltip-dot" style={{ backgroundColor: entry.color || "#2563EB" }} />
          <span>{entry.name === undefined || entry.name === null || entry.name === "" ? "Value" : String(entry.name)}</span>
          <strong>{valueFormatter(entry.value ?? 0)}</strong>
        </p>
      ))}
    </div>
  );
}
