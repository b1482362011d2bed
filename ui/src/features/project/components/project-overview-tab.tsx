// The Overview tab: the milestone timeline, the current phase with its checklist, and the "Current Position" text
// of STATE.md. Everything here is planning-file text from repositories the app does not control, so it is drawn as
// React text nodes only (no HTML, no markdown renderer); the excerpt's headings follow one fixed line rule. The two
// open buttons swallow failures: the shell refusing a URL leaves the view as it was. A timeline has hundreds of phases
// and a checklist hundreds of items, so each stays a few elements: a milestone's segments are the background layers
// of one track, and the icons are single paths.
import { createElement, useRef, useState, type ReactElement } from "react";
import { Button } from "../../../components/ui/button";
import { ChevronDownIcon, ChevronRightIcon, SquareCheckIcon, SquareIcon } from "../../../components/ui/line-icons";
import { openInVscode } from "../../../lib/desktop-actions";
import { useScrollEdges } from "../../../lib/use-scroll-edges";
import type { MilestoneSummary, PhasePanel } from "../../../types/api";
import {
  classifyExcerptLine,
  displayPercent,
  excerptLines,
  initialExpandedMilestone,
  phaseSegmentState,
  timelineTrackLayers,
} from "../lib/project-view";

const openQuietly = (path: string) => {
  openInVscode(path).catch(() => undefined);
};

export interface ProjectOverviewTabProps {
  milestones: readonly MilestoneSummary[];
  phasePanel: PhasePanel | undefined;
  loading: boolean;
  error: boolean;
}

export function ProjectOverviewTab({ milestones, phasePanel, loading, error }: ProjectOverviewTabProps) {
  if (loading) {
    return (
      <div className="overview-grid">
        <section className="chart-card" aria-label="Loading overview">
          <div className="table-skeleton" />
        </section>
        <section className="chart-card" aria-label="Loading current position">
          <div className="table-skeleton" />
        </section>
      </div>
    );
  }
  if (error || !phasePanel) {
    return (
      <section className="chart-card" role="alert">
        <p>Project overview could not be loaded.</p>
      </section>
    );
  }
  return (
    <div className="overview-grid">
      <div className="overview-main-column">
        <MilestoneTimeline milestones={milestones} />
        <CurrentPhaseCard panel={phasePanel} />
      </div>
      <CurrentPositionPanel statePath={phasePanel.statePath} stateExcerpt={phasePanel.stateExcerpt} />
    </div>
  );
}

export function MilestoneTimeline({ milestones }: { milestones: readonly MilestoneSummary[] }) {
  // Positions, not names: a refetch keeps what is open even if the list changed.
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(
    () => new Set([initialExpandedMilestone(milestones)]),
  );
  if (milestones.length === 0) {
    return (
      <section className="chart-card">
        <h2 className="chart-card-title">Milestone Timeline</h2>
        <p className="muted-copy">No milestone data available.</p>
      </section>
    );
  }
  const toggle = (position: number) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (next.has(position)) next.delete(position);
      else next.add(position);
      return next;
    });
  return (
    <section className="chart-card">
      <header className="chart-card-header">
        <div>
          <h2 className="chart-card-title">Milestone Timeline</h2>
          <p className="chart-card-subtitle">Progress by phase</p>
        </div>
      </header>
      <div className="timeline-accordion">
        {milestones.map((milestone, position) => {
          const open = expanded.has(position);
          const pct = displayPercent(milestone.progressPct);
          const listId = `milestone-${position}-phases`;
          const Chevron = open ? ChevronDownIcon : ChevronRightIcon;
          const states = milestone.phases.map(phaseSegmentState);
          return (
            <div className="timeline-entry" key={position}>
              <Button
                variant="ghost"
                className="timeline-milestone-row"
                aria-expanded={open}
                aria-controls={listId}
                onClick={() => toggle(position)}
              >
                <span className="timeline-milestone-label">{`${milestone.name ?? "Milestone not available"} - ${pct}%`}</span>
                <span
                  className="timeline-track"
                  aria-hidden="true"
                  data-segments={states.join(" ")}
                  style={timelineTrackLayers(states)}
                />
                <span className="timeline-percent">{`${pct}%`}</span>
                <Chevron size={16} />
              </Button>
              {open ? (
                <ul className="timeline-phase-list" id={listId}>
                  {milestone.phases.map((phase, index) => (
                    <li key={index}>{`Phase ${phase.number}: ${phase.name ?? "Phase not available"}`}</li>
                  ))}
                </ul>
              ) : null}
            </div>
          );
        })}
      </div>
    </section>
  );
}

export function CurrentPhaseCard({ panel }: { panel: PhasePanel }) {
  const subtitle =
    panel.phaseNumber && panel.phaseName ? `Phase ${panel.phaseNumber}: ${panel.phaseName}` : "Current Phase";
  return (
    <section className="chart-card" aria-label="Current Phase">
      <header className="chart-card-header">
        <div>
          <h2 className="chart-card-title">Current Phase</h2>
          <p className="chart-card-subtitle">{subtitle}</p>
        </div>
        <span className="plan-count-badge">
          {`${panel.completedItemCount} of ${panel.totalItemCount} plans complete`}
        </span>
      </header>
      <ul className="plan-checklist">
        {panel.items.map((item) => (
          <li
            key={`${item.planPath}\u0000${item.ord}`}
            className="plan-item"
            data-checked={item.checked ? "true" : "false"}
          >
            {item.checked ? (
              <SquareCheckIcon size={16} className="plan-item-icon checked" />
            ) : (
              <SquareIcon size={16} className="plan-item-icon" />
            )}
            {item.text}
          </li>
        ))}
      </ul>
      {panel.planPath ? (
        <Button variant="outline" className="overview-path-action" onClick={() => openQuietly(panel.planPath ?? "")}>
          Open PLAN.md
        </Button>
      ) : null}
    </section>
  );
}

/** One excerpt line as an element keyed by its position and text. */
export function renderExcerptLine(line: string, position: number): ReactElement {
  const key = `${position}:${line}`;
  const shape = classifyExcerptLine(line);
  switch (shape.kind) {
    case "heading":
      return createElement(`h${shape.level}`, { key, className: "excerpt-heading" }, shape.text);
    case "break":
      return <br key={key} />;
    case "paragraph":
      return <p key={key}>{shape.text}</p>;
  }
}

/** The excerpt scrolls in a box of its own; "Open STATE.md" sits in a footer under it, never over its lines. */
export function CurrentPositionPanel({ statePath, stateExcerpt }: { statePath: string; stateExcerpt: string | null }) {
  const text = stateExcerpt ?? "Current position is not available.";
  const panel = useRef<HTMLElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  useScrollEdges(scroller, panel, "y");
  return (
    <section className="state-excerpt" aria-label="Current Position" ref={panel}>
      {/* A keyboard reaches and scrolls the text through its own focus; the button below is outside it. */}
      <div className="state-excerpt-scroll" ref={scroller} tabIndex={0} role="region" aria-label="Current Position text">
        <span className="label-text">Current Position</span>
        {excerptLines(text).map(renderExcerptLine)}
      </div>
      <div className="state-excerpt-overflow">
        <Button variant="outline" onClick={() => openQuietly(statePath)}>
          Open STATE.md
        </Button>
      </div>
    </section>
  );
}
