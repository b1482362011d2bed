// The portfolio view at "/". For now it shows its heading and the cache's boot status; the project cards, scan
// panels and heatmap take this place later.
import { errorMessage } from "../../../lib/errors";
import { formatCount } from "../../../lib/format";
import { useBootStatus } from "../api/get-boot-status";

function BootStatusPanel() {
  const boot = useBootStatus();
  if (boot.isPending) {
    return (
      <p className="muted-text" role="status">
        Loading cache status
      </p>
    );
  }
  if (boot.isError) {
    return (
      <p className="error-text" role="alert">
        {errorMessage(boot.error, "Cache status could not be loaded.")}
      </p>
    );
  }
  const status = boot.data;
  return (
    <dl className="boot-status" aria-label="Cache status">
      <div>
        <dt>Cache</dt>
        <dd>{status.cacheReady ? "Ready" : "Not ready"}</dd>
      </div>
      <div>
        <dt>Schema version</dt>
        <dd>{formatCount(status.migrationsApplied)}</dd>
      </div>
      <div>
        <dt>Write-ahead log</dt>
        <dd>{status.walEnabled ? "On" : "Off"}</dd>
      </div>
      <div>
        <dt>Cache file</dt>
        <dd className="boot-status-path">{status.cachePath}</dd>
      </div>
    </dl>
  );
}

export function PortfolioPage() {
  return (
    <div className="view portfolio-page">
      <header className="app-header">
        <h1>Portfolio</h1>
      </header>
      <BootStatusPanel />
    </div>
  );
}
