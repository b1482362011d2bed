// The settings view at "/settings": the form, the watcher's status, hidden projects, updates, and the two
// maintenance actions. The form and the page run separate save mutations, so an unhide and a form save may
// overlap; the backend runs them in turn and the later one decides.
import { useState } from "react";
import { errorMessage } from "../../../lib/errors";
import { ScanStatusPanel } from "../../../widgets/progress/components/scan-status-panel";
import {
  failScan,
  finishScan,
  initialScanState,
  reduceScanEvent,
  startScan,
  type ScanPanelState,
} from "../../../widgets/progress/progress-state";
import { usePortfolio } from "../../../lib/api/get-portfolio";
import { UpdatePanel } from "../../../widgets/updates/components/update-panel";
import { useClearSessionIndexMutation } from "../api/clear-session-index";
import { useSettings } from "../../../lib/api/get-settings";
import { useWatcherStatus } from "../api/get-watcher-status";
import { useRebuildCacheMutation } from "../api/rebuild-cache";
import { useSaveSettingsMutation } from "../../../lib/api/save-settings";
import { HiddenProjectsPanel } from "./hidden-projects-panel";
import { IndexingPanel, RebuildCachePanel } from "./maintenance-panels";
import { SettingsForm } from "./settings-form";
import { WatcherStatusPanel } from "./watcher-status-panel";
import "./settings.css";

export function SettingsPage() {
  const settings = useSettings();
  const portfolio = usePortfolio();
  const watcher = useWatcherStatus();
  const unhide = useSaveSettingsMutation();
  const rebuild = useRebuildCacheMutation();
  const clear = useClearSessionIndexMutation();

  const [rebuildState, setRebuildState] = useState<ScanPanelState>(initialScanState);
  const [rebuildConfirmed, setRebuildConfirmed] = useState(false);
  const [clearConfirmed, setClearConfirmed] = useState(false);
  const [clearError, setClearError] = useState<string | null>(null);
  const [unhideError, setUnhideError] = useState<string | null>(null);

  const rebuildBusy = rebuildState.status === "scanning" || rebuild.isPending;

  const onUnhide = (projectId: string) => {
    const stored = settings.data;
    if (!stored) return;
    setUnhideError(null);
    unhide.mutate(
      { ...stored, hiddenProjectIds: stored.hiddenProjectIds.filter((id) => id !== projectId) },
      {
        onError: (error) => {
          console.error("Unhide project failed", error);
          setUnhideError("Project could not be unhidden. Try again from Settings.");
        },
      },
    );
  };

  const onRebuild = () => {
    if (!rebuildConfirmed || rebuildBusy) return;
    setRebuildState(startScan());
    rebuild.mutate(
      { onMessage: (message) => setRebuildState((state) => reduceScanEvent(state, message)) },
      {
        onSuccess: (summary) => setRebuildState((state) => finishScan(state, summary)),
        onError: () => setRebuildState((state) => failScan(state)),
      },
    );
  };

  const onClear = () => {
    if (!clearConfirmed || clear.isPending) return;
    setClearError(null);
    clear.mutate(undefined, {
      onSuccess: () => setClearConfirmed(false),
      onError: (error) => {
        setClearConfirmed(false);
        setClearError(errorMessage(error, "Clear session index failed"));
      },
    });
  };

  return (
    <div className="view settings-page">
      <header className="app-header">
        <h1>Settings</h1>
        <p>Routine controls first; destructive maintenance stays separated.</p>
      </header>
      <div className="settings-grid">
        <SettingsForm title="Scan roots" />
        <aside className="settings-aside" aria-label="Status and visibility settings">
          <WatcherStatusPanel status={watcher.data} loading={watcher.isPending} failed={watcher.isError} />
          <HiddenProjectsPanel
            projects={portfolio.data?.hiddenProjects ?? []}
            onUnhide={onUnhide}
            errorText={unhideError}
            saving={unhide.isPending}
          />
          <UpdatePanel />
        </aside>
      </div>
      <div className="settings-maintenance-grid">
        <ScanStatusPanel state={rebuildState} />
        <RebuildCachePanel
          confirmed={rebuildConfirmed}
          onConfirmedChange={setRebuildConfirmed}
          busy={rebuildBusy}
          onRebuild={onRebuild}
        />
        <IndexingPanel
          confirmed={clearConfirmed}
          onConfirmedChange={setClearConfirmed}
          clearing={clear.isPending}
          onClear={onClear}
          errorText={clearError}
        />
      </div>
    </div>
  );
}
