// The "Updates" box of the settings view: the running version, the state's title and status line, and the
// buttons of that state. Busy and failed states are announced politely; a failure has the status role.
import { CircleCheck, Download, LoaderCircle, RefreshCw, ShieldAlert, TriangleAlert } from "lucide-react";
import { Button } from "../../../components/ui/button";
import { useUpdatePanel } from "../use-update-panel";
import { CHECK_FAILED_TEXT, UP_TO_DATE_TEXT, VERIFICATION_FAILED_TEXT, type UpdatePanelState } from "../update-state";

type Tone = "neutral" | "available" | "warning" | "danger";

function describe(state: UpdatePanelState, version: string | null): { title: string; text: string; tone: Tone } {
  switch (state.state) {
    case "up_to_date":
      return { title: "Vesk Dashboard is up to date", text: UP_TO_DATE_TEXT, tone: "neutral" };
    case "checking":
      return { title: "Checking for updates", text: "Checking for updates", tone: "neutral" };
    case "available": {
      const from = version ? `${version} -> ` : "";
      return {
        title: "Update available",
        text: `Version ${from}${state.version} is ready. Install it now or keep using this version.`,
        tone: "available",
      };
    }
    case "installing":
      return { title: "Installing update", text: "Installing update", tone: "neutral" };
    case "restart_ready":
      return {
        title: "Restart to finish update",
        text: "Update installed. Restart when you are ready.",
        tone: "neutral",
      };
    case "error":
      return {
        title: state.source === "install" ? "Installation failed" : "Update check failed",
        text: state.message || CHECK_FAILED_TEXT,
        tone: "warning",
      };
    case "signature_error":
      return {
        title: "Update verification failed",
        text: state.message || VERIFICATION_FAILED_TEXT,
        tone: "danger",
      };
  }
}

function StateIcon({ state }: { state: UpdatePanelState }) {
  const props = { size: 20, strokeWidth: 2, "aria-hidden": true } as const;
  switch (state.state) {
    case "checking":
    case "installing":
      return <LoaderCircle {...props} className="spin" />;
    case "available":
      return <Download {...props} />;
    case "error":
      return <TriangleAlert {...props} />;
    case "signature_error":
      return <ShieldAlert {...props} />;
    default:
      return <CircleCheck {...props} />;
  }
}

const swallow = (run: () => Promise<unknown>) => () => {
  run().catch(() => undefined);
};

export function UpdatePanel() {
  const { version, versionPending, state, check, install, restart, later } = useUpdatePanel();
  const { title, text, tone } = describe(state, version);
  const busy = state.state === "checking" || state.state === "installing";
  const failed = state.state === "error" || state.state === "signature_error";

  let actions;
  if (state.state === "available") {
    actions = (
      <>
        <Button onClick={swallow(() => install(state.update))}>
          <Download size={16} aria-hidden="true" />
          Install Update
        </Button>
        <Button variant="outline" onClick={later}>
          Later
        </Button>
      </>
    );
  } else if (state.state === "restart_ready") {
    actions = (
      <>
        <Button onClick={swallow(restart)}>
          <RefreshCw size={16} aria-hidden="true" />
          Restart Now
        </Button>
        <Button variant="outline" onClick={later}>
          Later
        </Button>
      </>
    );
  } else if (failed) {
    actions = (
      <Button variant="outline" onClick={swallow(check)}>
        <RefreshCw size={16} aria-hidden="true" />
        Try Again
      </Button>
    );
  } else {
    actions = (
      <Button variant="outline" onClick={swallow(check)} disabled={busy}>
        {busy ? (
          <LoaderCircle size={16} className="spin" aria-hidden="true" data-testid="update-check-spinner" />
        ) : (
          <RefreshCw size={16} aria-hidden="true" />
        )}
        Check for Updates
      </Button>
    );
  }

  return (
    <section className="settings-panel update-panel" aria-labelledby="update-panel-title">
      <div className="panel-heading">
        <span className="panel-icon">
          <StateIcon state={state} />
        </span>
        <div>
          <p className="panel-label">Updates</p>
          <h2 id="update-panel-title">{title}</h2>
          {/* Drawn blank while the version call runs: "Unavailable" only once it has answered without one. */}
          <p className={versionPending ? "update-version pending" : "update-version"} aria-hidden={versionPending}>
            Current version: {versionPending ? "" : (version ?? "Unavailable")}
          </p>
        </div>
      </div>
      <div
        className={`update-status ${tone}`}
        role={failed ? "status" : undefined}
        aria-live={busy || failed ? "polite" : undefined}
      >
        {text}
      </div>
      <div className="update-actions">{actions}</div>
    </section>
  );
}
