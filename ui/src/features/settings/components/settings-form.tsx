// The settings form: scan roots, launch at login and the tray's bars. It takes the stored values once, the first
// time they arrive, and keeps what the user typed before that. It never saves over settings it could not read:
// "Save Settings" stays off until the stored record is loaded, so defaults never replace unread values.
import { memo, useState, type FormEvent } from "react";
import { CircleCheck, FolderOpen, PanelTop, Plus, Save, X } from "lucide-react";
import { Button } from "../../../components/ui/button";
import { Checkbox } from "../../../components/ui/checkbox";
import { Input } from "../../../components/ui/input";
import { RadioGroup, RadioGroupItem } from "../../../components/ui/radio-group";
import { errorMessage } from "../../../lib/errors";
import type { TrayBarSort } from "../../../types/api";
import { usePortfolio } from "../../../lib/api/get-portfolio";
import { useSettings } from "../../../lib/api/get-settings";
import { useSaveSettingsMutation } from "../../../lib/api/save-settings";
import {
  clampTrayBarCount,
  DEFAULT_SCAN_ROOT,
  DEFAULT_SETTINGS,
  INVALID_ROOT_ADVICE,
  invalidScanRootError,
  normalizeScanRoots,
  saveErrorText,
} from "../settings-rules";
import { useTrayListTiming } from "../use-tray-list-timing";

const SORT_OPTIONS: ReadonlyArray<{ label: string; value: TrayBarSort }> = [
  { label: "Recent activity", value: "recent_activity" },
  { label: "Progress", value: "progress" },
  { label: "Name", value: "name" },
];

// Memoised: the page re-renders for every rebuild progress message and watcher update, and the form (with one row
// per project in its tray list) reads only its own queries.
export const SettingsForm = memo(function SettingsForm({ title = "Settings" }: { title?: string }) {
  const settings = useSettings();
  const portfolio = usePortfolio();
  const save = useSaveSettingsMutation();

  const [roots, setRoots] = useState<string[]>([DEFAULT_SCAN_ROOT]);
  const [barCount, setBarCount] = useState<number>(DEFAULT_SETTINGS.trayBarMaxProjects);
  const [sort, setSort] = useState<TrayBarSort>(DEFAULT_SETTINGS.trayBarSort as TrayBarSort);
  const [trayHidden, setTrayHidden] = useState<string[]>([]);
  const [launchAtLogin, setLaunchAtLogin] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [rootsEdited, setRootsEdited] = useState(false);
  const [othersEdited, setOthersEdited] = useState(false);
  const [savedNote, setSavedNote] = useState(false);

  // The stored values are taken during the render in which they first arrive (React renders again at once, before
  // anything is committed), so the form never shows the defaults for a frame and mounts its lists only once.
  const stored = settings.data;
  if (stored && !loaded) {
    if (!rootsEdited) setRoots(stored.scanRoots.length > 0 ? [...stored.scanRoots] : [DEFAULT_SCAN_ROOT]);
    if (!othersEdited) {
      setBarCount(stored.trayBarMaxProjects);
      setSort(stored.trayBarSort as TrayBarSort);
      setTrayHidden([...stored.trayHiddenProjectIds]);
      setLaunchAtLogin(stored.autostartEnabled);
    }
    setLoaded(true);
  }

  const editRoots = (next: string[]) => {
    setRoots(next);
    setRootsEdited(true);
    setSavedNote(false);
  };
  const editOther = () => {
    setOthersEdited(true);
    setSavedNote(false);
  };

  // Only a loaded record may be the base of a save (see the file's header).
  const canSave = stored !== undefined && !save.isPending;

  const onSubmit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!stored || save.isPending || !event.currentTarget.checkValidity()) return;
    const input = {
      ...stored,
      scanRoots: normalizeScanRoots(roots),
      trayBarMaxProjects: clampTrayBarCount(barCount),
      trayBarSort: sort,
      trayHiddenProjectIds: trayHidden,
      autostartEnabled: launchAtLogin,
    };
    save.mutate(input, {
      onSuccess: () => setSavedNote(true),
      onError: () => setSavedNote(false),
    });
  };

  const toggleTray = (id: string, shown: boolean) => {
    setTrayHidden((current) =>
      shown ? current.filter((hidden) => hidden !== id) : current.includes(id) ? current : [...current, id],
    );
    editOther();
  };

  const invalidRoot = save.isError ? invalidScanRootError(save.error) : null;
  const projects = portfolio.data?.projects ?? [];
  useTrayListTiming(loaded && portfolio.data !== undefined);

  return (
    <section className="settings-panel settings-form" aria-labelledby="scan-roots-title">
      <form onSubmit={onSubmit}>
        <div className="panel-heading">
          <span className="panel-icon">
            <FolderOpen size={20} strokeWidth={2} aria-hidden="true" />
          </span>
          <div>
            <p className="panel-label">Default scan root</p>
            <h2 id="scan-roots-title">{title}</h2>
          </div>
        </div>

        {settings.isError ? (
          <div className="settings-alert" role="alert">
            <p>Settings could not be loaded. Saving stays off so your stored settings are not replaced by defaults.</p>
            <p>{errorMessage(settings.error, "")}</p>
            <Button variant="outline" onClick={() => void settings.refetch()}>
              Try Again
            </Button>
          </div>
        ) : null}

        <div className="settings-rows">
          {roots.map((root, index) => (
            <div className="settings-root-row" key={index}>
              <label className="field-label" htmlFor={`scan-root-${index}`}>
                {index === 0 ? "Default scan root" : `Scan root ${index + 1}`}
              </label>
              <div className="settings-root-line">
                <Input
                  id={`scan-root-${index}`}
                  aria-label={`Scan root ${index + 1}`}
                  value={root}
                  onChange={(event) => editRoots(roots.map((text, i) => (i === index ? event.target.value : text)))}
                />
                <Button
                  variant="outline"
                  onClick={() => {
                    const next = roots.filter((_, i) => i !== index);
                    editRoots(next.length > 0 ? next : [DEFAULT_SCAN_ROOT]);
                  }}
                >
                  <X size={16} aria-hidden="true" />
                  Remove Root
                </Button>
              </div>
            </div>
          ))}
        </div>

        <div className="settings-check-row">
          <label className="choice-label">
            <Checkbox
              checked={launchAtLogin}
              onCheckedChange={(checked) => {
                setLaunchAtLogin(checked === true);
                editOther();
              }}
            />
            Launch on login
          </label>
          <p className="settings-hint">
            {launchAtLogin
              ? "On. At next sign-in, Vesk Dashboard starts in the tray without opening the window."
              : "Off by default. Enable this to keep the tray dashboard available after sign-in."}
          </p>
        </div>

        <section className="settings-tray" aria-labelledby="tray-display-title">
          <div className="panel-heading">
            <span className="panel-icon">
              <PanelTop size={20} strokeWidth={2} aria-hidden="true" />
            </span>
            <div>
              <p className="panel-label">Tray</p>
              <h2 id="tray-display-title">Tray Display</h2>
            </div>
          </div>
          <div className="settings-rows">
            <div>
              <label className="field-label" htmlFor="tray-bar-max-projects">
                Max tray bars
              </label>
              <Input
                id="tray-bar-max-projects"
                type="number"
                min={1}
                max={16}
                step={1}
                aria-label="Max tray bars"
                value={Number.isFinite(barCount) ? barCount : ""}
                onChange={(event) => {
                  const value = event.target.value === "" ? 0 : Number(event.target.value);
                  setBarCount(value);
                  editOther();
                }}
              />
            </div>
            <fieldset className="settings-fieldset">
              <legend className="field-label">Sort order</legend>
              <RadioGroup
                className="settings-options"
                value={sort}
                onValueChange={(value) => {
                  setSort(value as TrayBarSort);
                  editOther();
                }}
              >
                {SORT_OPTIONS.map((option) => (
                  <label className="choice-label" key={option.value} htmlFor={`tray-bar-sort-${option.value}`}>
                    <RadioGroupItem id={`tray-bar-sort-${option.value}`} value={option.value} />
                    {option.label}
                  </label>
                ))}
              </RadioGroup>
            </fieldset>
            <div>
              <p className="field-label">Projects shown in tray</p>
              <div className="settings-options">
                {projects.map((project) => (
                  <label className="choice-label" key={project.id}>
                    <Checkbox
                      checked={!trayHidden.includes(project.id)}
                      onCheckedChange={(checked) => toggleTray(project.id, checked === true)}
                    />
                    {project.name}
                  </label>
                ))}
              </div>
            </div>
          </div>
        </section>

        <div className="settings-actions">
          <Button variant="outline" onClick={() => editRoots([...normalizeScanRoots(roots), ""])}>
            <Plus size={16} aria-hidden="true" />
            Add Root
          </Button>
          <Button type="submit" disabled={!canSave}>
            <Save size={16} aria-hidden="true" />
            Save Settings
          </Button>
        </div>
      </form>

      {invalidRoot ? (
        <div className="settings-alert" role="alert">
          <p>{INVALID_ROOT_ADVICE}</p>
          <p>Rejected path: {invalidRoot.path}</p>
        </div>
      ) : save.isError ? (
        <div className="settings-alert" role="alert">
          {saveErrorText(save.error)}
        </div>
      ) : savedNote ? (
        <p className="settings-saved">
          <CircleCheck size={16} aria-hidden="true" />
          Settings saved
        </p>
      ) : null}
    </section>
  );
});
