// The side panel beside the cards: the hidden projects (unhiding lives in the settings view) and the sessions that
// match no project. Each section keeps its open state for the life of the view and renders its content only open.
import { memo, useState, type ReactNode } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { Button } from "../../../components/ui/button";
import { formatCount } from "../../../lib/format";
import type { HiddenProject, UnmatchedSessionsSummary } from "../../../types/api";

function RailSection({ title, defaultOpen, children }: { title: string; defaultOpen: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(defaultOpen);
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="rail-section">
      <Button variant="ghost" className="rail-section-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Chevron size={16} strokeWidth={2} aria-hidden="true" />
        {title}
      </Button>
      {open ? <div className="rail-section-body">{children}</div> : null}
    </div>
  );
}

const sourceLabel = (source: string) => (source === "claude" ? "Claude Code" : "Codex");

interface PortfolioSidePanelProps {
  hiddenProjects: readonly HiddenProject[];
  unmatchedSessions: UnmatchedSessionsSummary;
}

export const PortfolioSidePanel = memo(function PortfolioSidePanel({
  hiddenProjects,
  unmatchedSessions,
}: PortfolioSidePanelProps) {
  const unmatched = unmatchedSessions;
  return (
    <aside className="portfolio-side-panel" aria-label="Portfolio side panel">
      <RailSection title="Hidden projects" defaultOpen>
        {hiddenProjects.length === 0 ? (
          <p className="rail-muted">No hidden projects</p>
        ) : (
          <ul className="rail-list">
            {hiddenProjects.map((project) => (
              <li key={project.id}>
                <span className="rail-item-title">{project.name}</span>
                <span className="rail-item-path">{project.rootPath}</span>
              </li>
            ))}
          </ul>
        )}
      </RailSection>
      <RailSection title="Unmatched sessions" defaultOpen={false}>
        <p className="rail-muted">{unmatched.count > 0 ? unmatched.label : "No unmatched sessions"}</p>
        {unmatched.count > 0 ? (
          <>
            <div className="rail-chips">
              <span className="rail-chip">Claude Code {formatCount(unmatched.claudeCount)}</span>
              <span className="rail-chip">Codex {formatCount(unmatched.codexCount)}</span>
            </div>
            <ul className="rail-list">
              {unmatched.recent.map((session) => (
                <li key={session.id}>
                  <span className="rail-item-title">{sourceLabel(session.source)}</span>
                  <span className="rail-item-path">{session.sourcePath}</span>
                </li>
              ))}
            </ul>
          </>
        ) : null}
      </RailSection>
    </aside>
  );
});
