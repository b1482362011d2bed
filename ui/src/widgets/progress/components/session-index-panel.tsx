// Draws one session-index state: heading and picture by status, the bar, the run's totals and the note about a
// log that is still being written. Holds no state of its own.
import { formatCount } from "../../../lib/format";
import type { IndexPanelState } from "../progress-state";
import { StatusPanelFrame, type PanelPicture } from "./status-panel-frame";

function indexHeading(state: IndexPanelState): string {
  if (state.status === "failed") return "Session indexing failed";
  if (state.status === "complete") return "Sessions indexed";
  if (state.status === "indexing") return "Indexing sessions";
  return "No sessions indexed";
}

function indexPicture(state: IndexPanelState): PanelPicture {
  if (state.status === "failed" || (state.status === "complete" && state.errorCount > 0)) return "warning";
  if (state.status === "complete") return "done";
  if (state.status === "indexing") return "busy";
  return "database";
}

const indexValue = (state: IndexPanelState) =>
  state.status === "indexing" ? 55 : state.status === "complete" ? 100 : 0;

export function SessionIndexPanel({ state }: { state: IndexPanelState }) {
  return (
    <StatusPanelFrame
      picture={indexPicture(state)}
      label={state.sourceLabel}
      heading={indexHeading(state)}
      value={indexValue(state)}
      progressText={state.progressText}
      kind="index"
      barAccessible={false}
    >
      <ul className="scan-status-totals" aria-label="Session indexing totals">
        <li>{formatCount(state.filesProcessed)} files</li>
        <li>{formatCount(state.sessionsPersisted)} sessions</li>
        <li>{formatCount(state.unmatchedCount)} unmatched</li>
      </ul>
      {state.livePartialSeen ? <p className="scan-status-note">Live session still writing</p> : null}
    </StatusPanelFrame>
  );
}
