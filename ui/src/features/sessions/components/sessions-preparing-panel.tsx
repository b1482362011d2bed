// What the sessions view shows while its saved default range is still loading: no session query runs yet.
import { LoaderCircle } from "lucide-react";
import { SessionsHeader } from "./sessions-header";

export function SessionsPreparingPanel() {
  return (
    <div className="page-stack global-sessions-page">
      <SessionsHeader text="Preparing filters" />
      <section className="chart-card sessions-loading-panel" aria-busy="true">
        <div className="panel-heading">
          <LoaderCircle size={20} color="#2563eb" className="sessions-loader" aria-hidden="true" />
          <div>
            <span className="label-text">Session index</span>
            <h2 className="chart-card-title">Preparing session view</h2>
          </div>
        </div>
        <p className="chart-card-subtitle">Loading saved filters before querying the local session cache.</p>
        <div className="table-skeleton labeled-skeleton" aria-label="Loading sessions table">
          <span>Session table loading</span>
        </div>
      </section>
    </div>
  );
}
