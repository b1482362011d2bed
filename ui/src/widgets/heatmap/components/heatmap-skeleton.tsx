// Stands in for the heatmap while its data loads for the first time.
import "./heatmap.css";

export function HeatmapSkeleton() {
  return (
    <section className="chart-card activity-heatmap" aria-label="Loading activity heatmap">
      <header className="activity-heatmap-header">
        <h2>Activity heatmap</h2>
        <p>Loading 90 days of session activity</p>
      </header>
      <div className="heatmap-skeleton-box">Activity loading</div>
    </section>
  );
}
