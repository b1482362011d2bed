// Whether live updates come from native file events or from 60-second polling, root by root. A failed status query
// shows its alert even when older data is cached.
import { Activity, CircleCheck, LoaderCircle, TriangleAlert } from "lucide-react";
import type { WatcherStatus } from "../../../types/api";
import { watchReasonText } from "../settings-rules";

interface WatcherStatusPanelProps {
  status: WatcherStatus | undefined;
  loading: boolean;
  failed: boolean;
}

export function WatcherStatusPanel({ status, loading, failed }: WatcherStatusPanelProps) {
  const polling = (status?.roots ?? []).filter((root) => root.mode === "polling");
  const iconProps = { size: 20, strokeWidth: 2, "aria-hidden": true } as const;
  const icon = failed ? (
    <TriangleAlert {...iconProps} />
  ) : polling.length > 0 ? (
    <Activity {...iconProps} />
  ) : loading ? (
    <LoaderCircle {...iconProps} className="spin" />
  ) : (
    <CircleCheck {...iconProps} />
  );

  let body;
  if (failed) {
    body = (
      <div className="settings-alert" role="alert">
        Live update status could not be loaded. Reopen Settings or rebuild the cache and try again.
      </div>
    );
  } else if (loading) {
    body = (
      <div className="watcher-loading" aria-busy="true">
        Loading live update status
      </div>
    );
  } else if (polling.length > 0) {
    body = (
      <>
        <div className="watcher-banner" role="status">
          <strong>Live updates are using polling</strong>
          <p>
            {polling.length === 1
              ? "Data is delayed, not stopped."
              : `${polling.length} roots are being checked every 60 seconds.`}
          </p>
        </div>
        {polling.map((root, index) => (
          <div className="watcher-root" key={`${root.root}-${index}`}>
            <p className="watcher-path">{root.root}</p>
            <p className="watcher-meta">
              <span className="pill pill-polling">Polling</span>
              <span>{watchReasonText(root.reasonCategory)}</span>
              <span>Polling every {root.pollingIntervalSeconds ?? 60}s</span>
            </p>
            {root.fixHint ? <p className="watcher-hint">{root.fixHint}</p> : null}
          </div>
        ))}
      </>
    );
  } else {
    body = (
      <div className="watcher-root">
        <p className="watcher-meta">
          <strong>Live updates active</strong>
          <span className="pill pill-native">Native</span>
        </p>
        <p>All watched roots are using native file updates.</p>
      </div>
    );
  }

  return (
    <section className="settings-panel" aria-labelledby="watcher-status-title">
      <div className="panel-heading">
        <span className="panel-icon">{icon}</span>
        <div>
          <p className="panel-label">Live updates</p>
          <h2 id="watcher-status-title">Watcher Status</h2>
        </div>
      </div>
      {body}
    </section>
  );
}
