// One visible project: a link to its view that covers the header, progress, metrics, sparkline and meta row, and
// beside the link (a button inside a link would be invalid and the link would take the click) the "Copy next
// command" and "Hide Project" buttons. Every copy starts its own 1,600 ms timer; timers end with the card.
// A grid holds hundreds of cards, so a card is memoised and kept to few elements: its icons are single paths, the
// progress fill is drawn by the track itself and the metric boxes are their label and value cells.
import { memo, useEffect, useRef, useState, type CSSProperties, type MouseEvent } from "react";
import { Button } from "../../../components/ui/button";
import { ClipboardCopyIcon, EyeOffIcon } from "../../../components/ui/line-icons";
import { copyText } from "../../../lib/desktop-actions";
import { formatCount } from "../../../lib/format";
import { routes } from "../../../lib/routes";
import type { PortfolioProject } from "../../../types/api";
import { phaseLine, progressPercent, relativeActivityLabel } from "../portfolio-format";
import { SessionSparkline } from "./session-sparkline";

export const COPIED_MS = 1600;

interface ProjectCardProps {
  project: PortfolioProject;
  /** Resolves when the project is hidden; rejects when the save failed. */
  onHideProject: (projectId: string) => Promise<void>;
  hideDisabled: boolean;
  /** Follows a card's link inside the page (one router hook for the whole grid instead of one per card). */
  onOpenProject: (event: MouseEvent<HTMLAnchorElement>) => void;
}

function useCopiedFlag() {
  const [copied, setCopied] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);
  const showCopied = () => {
    // A write that resolves after the card is gone starts no timer.
    if (!mounted.current) return;
    setCopied(true);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setCopied(false);
    }, COPIED_MS);
    timers.current.add(timer);
  };
  return { copied, showCopied, clear: () => setCopied(false) };
}

export const ProjectCard = memo(function ProjectCard({
  project,
  onHideProject,
  hideDisabled,
  onOpenProject,
}: ProjectCardProps) {
  const copy = useCopiedFlag();
  const [hideFailed, setHideFailed] = useState(false);
  const pct = progressPercent(project.milestoneProgressPct);
  const activity = relativeActivityLabel(project);
  const hasParseError = typeof project.parseError === "string" && project.parseError.length > 0;

  const onCopy = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    copyText(project.nextCommand).then(copy.showCopied, copy.clear);
  };

  const onHide = () => {
    setHideFailed(false);
    onHideProject(project.id).catch(() => setHideFailed(true));
  };

  return (
    <article className="project-card">
      <a className="project-card-link" href={routes.project(project.id)} aria-label={project.name} onClick={onOpenProject}>
        <div className="project-card-header">
          <h2 title={project.name}>{project.name}</h2>
          {hasParseError ? <span className="project-card-badge">Parse error</span> : null}
          <p className="project-card-milestone">{project.currentMilestoneName ?? "Milestone not available"}</p>
        </div>
        <div className="project-card-progress">
          <div className="project-card-track" aria-hidden="true" style={{ "--progress": `${pct}%` } as CSSProperties} />
          <span className="project-card-pct">{`${pct}%`}</span>
        </div>
        <dl className="project-card-metrics" aria-label={`${project.name} metrics`}>
          <dt>Milestone %</dt>
          <dd>{`${pct}%`}</dd>
          <dt>Sessions 7d</dt>
          <dd>{formatCount(project.sessionsLast7d)}</dd>
          <dt>Activity</dt>
          <dd>{activity}</dd>
        </dl>
        <SessionSparkline project={project} />
        <div className="project-card-meta">
          <span className="project-card-phase">{phaseLine(project)}</span>
          <span>{activity}</span>
        </div>
      </a>
      <div className="project-card-actions">
        <Button variant="outline" size="sm" className="project-card-copy" onClick={onCopy}>
          <ClipboardCopyIcon size={16} />
          {copy.copied ? "Copied" : "Copy next command"}
        </Button>
        <Button variant="outline" size="sm" onClick={onHide} disabled={hideDisabled}>
          <EyeOffIcon size={16} />
          Hide Project
        </Button>
      </div>
      {hideFailed ? (
        <p className="project-card-hide-error" role="alert">
          Could not hide project
        </p>
      ) : null}
    </article>
  );
});
