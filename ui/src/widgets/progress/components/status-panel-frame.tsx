// The frame both progress panels share: a section labelled by its heading, the heading row with its picture and
// small label, and the progress bar with the politely announced progress text under it.
import { useId, type ReactNode } from "react";
import { CircleCheck, Database, LoaderCircle, Search, TriangleExclamationPoint } from "lucide-react";
import "./status-panels.css";

export type PanelPicture = "warning" | "done" | "busy" | "scan" | "database";

const PICTURES = {
  warning: TriangleExclamationPoint,
  done: CircleCheck,
  busy: LoaderCircle,
  scan: Search,
  database: Database,
} as const;

interface StatusPanelFrameProps {
  picture: PanelPicture;
  label: string;
  heading: string;
  /** 0..100. */
  value: number;
  progressText: string;
  /** The scan panel reports its bar as a progress bar; the index panel hides it from assistive technology. */
  barAccessible: boolean;
  /** Tells the two panels apart for styling and tests. */
  kind: "scan" | "index";
  children?: ReactNode;
}

export function StatusPanelFrame({
  picture,
  label,
  heading,
  value,
  progressText,
  barAccessible,
  kind,
  children,
}: StatusPanelFrameProps) {
  const headingId = useId();
  const Picture = PICTURES[picture];
  const barProps = barAccessible
    ? {
        role: "progressbar",
        "aria-valuemin": 0,
        "aria-valuemax": 100,
        "aria-valuenow": value,
        "aria-valuetext": progressText,
        "aria-labelledby": headingId,
      }
    : { "aria-hidden": true };
  return (
    <section className="scan-status" data-panel={kind} aria-labelledby={headingId}>
      <div className="scan-status-heading">
        <Picture
          className={picture === "busy" ? "scan-status-picture spinning" : "scan-status-picture"}
          size={20}
          aria-hidden="true"
          data-picture={picture}
        />
        <div>
          <p className="scan-status-label">{label}</p>
          <h2 id={headingId}>{heading}</h2>
        </div>
      </div>
      <div className="scan-status-progress">
        <div className="scan-status-track" {...barProps}>
          <div className="scan-status-fill" style={{ transform: `scaleX(${value / 100})` }} />
        </div>
        <p className="scan-status-text" aria-live="polite">
          {progressText}
        </p>
      </div>
      {children}
    </section>
  );
}
