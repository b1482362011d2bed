// Draws one project-scan state: heading and picture by status, the bar (55 while scanning, full when complete)
// and an alert for a failed run or the run's first parse error. Holds no state of its own.
import type { ScanPanelState } from "../progress-state";
import { StatusPanelFrame, type PanelPicture } from "./status-panel-frame";

function scanHeading(state: ScanPanelState): string {
  if (state.status === "failed") return "Scan failed";
  if (state.status === "complete" && state.errorCount > 0) return "Scan completed with parse errors";
  if (state.status === "complete") return "Scan complete";
  if (state.status === "scanning") return "Scanning projects";
  return "Ready to scan";
}

function scanPicture(state: ScanPanelState): PanelPicture {
  if (state.status === "failed" || (state.status === "complete" && state.errorCount > 0)) return "warning";
  if (state.status === "complete") return "done";
  if (state.status === "scanning") return "busy";
  return "scan";
}

const scanValue = (state: ScanPanelState) =>
  state.status === "scanning" ? 55 : state.status === "complete" ? 100 : 0;

export function ScanStatusPanel({ state }: { state: ScanPanelState }) {
  return (
    <StatusPanelFrame
      picture={scanPicture(state)}
      label="Scan status"
      heading={scanHeading(state)}
      value={scanValue(state)}
      progressText={state.progressText}
      kind="scan"
      barAccessible
    >
      {state.status === "failed" ? (
        <div className="scan-status-alert" role="alert">
          <p>Scan could not start. Check that the configured scan root exists and is allowed.</p>
        </div>
      ) : state.firstParseError ? (
        <div className="scan-status-alert" role="alert">
          <p>Some planning files could not be parsed. Scanning continued; review the affected project and file.</p>
          <p className="scan-status-alert-detail">
            {state.firstParseError.projectName} · {state.firstParseError.filePath}
          </p>
        </div>
      ) : null}
    </StatusPanelFrame>
  );
}
