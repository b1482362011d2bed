// Pieces the charts share under a plot: the row of legend chips (a chip that names a series carries its colour as a
// swatch, so the key needs no hovering), and the plot's own series legend (a coloured marker and the series name)
// that the sessions-by-source chart shows besides its chips.
import type { ReactNode } from "react";

export function LegendRow({
  label,
  chips,
  colours,
}: {
  label: string;
  chips: readonly ReactNode[];
  /** The colour of each chip's series, by position; a chip without one has no swatch. */
  colours?: readonly (string | undefined)[];
}) {
  return (
    <div className="chart-legend-row" role="group" aria-label={label}>
      {chips.map((chip, index) => {
        const colour = colours?.[index];
        return (
          <span className="chart-legend-chip" key={index}>
            {colour ? <span className="chart-legend-swatch" aria-hidden="true" style={{ backgroundColor: colour }} /> : null}
            {chip}
          </span>
        );
      })}
    </div>
  );
}

/** The series names with their colours; the chips under it carry the same names for assistive technology. */
export function SeriesLegend({ series }: { series: ReadonlyArray<{ key: string; name: string; colour: string }> }) {
  return (
    <ul className="chart-series-legend" aria-hidden="true">
      {series.map((s) => (
        <li key={s.key}>
          <span className="chart-series-marker" style={{ backgroundColor: s.colour }} />
          {s.name}
        </li>
      ))}
    </ul>
  );
}
