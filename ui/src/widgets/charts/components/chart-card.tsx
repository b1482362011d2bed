// The frame of every chart: title, subtitle and a body that shows the placeholder while loading, the empty text
// when there is nothing to draw, else the chart. Loading wins over empty, so a refetch never flashes "no data".
import type { ReactNode } from "react";
import "../charts.css";

export interface ChartCardProps {
  title: string;
  subtitle: string;
  loading?: boolean;
  empty?: boolean;
  children?: ReactNode;
}

export function ChartCard({ title, subtitle, loading = false, empty = false, children }: ChartCardProps) {
  return (
    <section className="chart-card" aria-label={`${title} chart`}>
      <header className="chart-card-header">
        <div>
          <h2 className="chart-card-title">{title}</h2>
          <p className="chart-card-subtitle">{subtitle}</p>
        </div>
      </header>
      <div className="chart-card-body" aria-label={loading ? `Loading ${title}` : undefined}>
        {loading ? (
          <div className="chart-skeleton" />
        ) : empty ? (
          <div className="chart-empty-state">No data for this period.</div>
        ) : (
          children
        )}
      </div>
    </section>
  );
}
