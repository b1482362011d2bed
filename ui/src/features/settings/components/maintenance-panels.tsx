// The two destructive maintenance actions, each behind its own confirmation box.
import { Database, LoaderCircle, Trash2 } from "lucide-react";
import { Button } from "../../../components/ui/button";
import { Checkbox } from "../../../components/ui/checkbox";

interface RebuildCachePanelProps {
  confirmed: boolean;
  onConfirmedChange: (confirmed: boolean) => void;
  busy: boolean;
  onRebuild: () => void;
}

export function RebuildCachePanel({ confirmed, onConfirmedChange, busy, onRebuild }: RebuildCachePanelProps) {
  return (
    <section className="settings-panel" aria-labelledby="rebuild-cache-title">
      <div className="panel-heading">
        <span className="panel-icon">
          <Database size={20} strokeWidth={2} aria-hidden="true" />
        </span>
        <div>
          <p className="panel-label">Derived cache</p>
          <h2 id="rebuild-cache-title">Rebuild Cache</h2>
        </div>
      </div>
      <p className="settings-maintenance-text">
        Rebuild cache: This clears the derived project cache and runs a full rescan. Source <code>.planning/</code> files
        will not be changed.
      </p>
      <label className="choice-label settings-check-row">
        <Checkbox checked={confirmed} onCheckedChange={(checked) => onConfirmedChange(checked === true)} />
        Confirm rebuild cache
      </label>
      <Button disabled={!confirmed || busy} onClick={onRebuild}>
        {busy ? <LoaderCircle size={16} className="spin" aria-hidden="true" /> : <Database size={16} aria-hidden="true" />}
        Rebuild Cache
      </Button>
    </section>
  );
}

interface IndexingPanelProps {
  confirmed: boolean;
  onConfirmedChange: (confirmed: boolean) => void;
  clearing: boolean;
  onClear: () => void;
  errorText: string | null;
}

export function IndexingPanel({ confirmed, onConfirmedChange, clearing, onClear, errorText }: IndexingPanelProps) {
  return (
    <section className="settings-panel" aria-labelledby="indexing-title">
      <h2 id="indexing-title">Indexing</h2>
      <p className="settings-maintenance-text">
        Clear session index: This removes derived Claude/Codex session rows and index offsets. Source session files will
        not be changed.
      </p>
      <label className="choice-label settings-check-row">
        <Checkbox checked={confirmed} onCheckedChange={(checked) => onConfirmedChange(checked === true)} />
        Confirm clear session index
      </label>
      <Button disabled={!confirmed || clearing} onClick={onClear}>
        {clearing ? <LoaderCircle size={16} className="spin" aria-hidden="true" /> : <Trash2 size={16} aria-hidden="true" />}
        Clear Session Index
      </Button>
      {errorText ? (
        <div className="settings-alert" role="alert">
          {errorText}
        </div>
      ) : null}
      <label className="choice-label settings-check-row settings-muted">
        <Checkbox checked={false} disabled />
        Index tool usage
      </label>
      <label className="choice-label settings-check-row settings-muted">
        <Checkbox checked={false} disabled />
        Index message content
      </label>
    </section>
  );
}
