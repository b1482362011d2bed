// The projects hidden from the portfolio, each with a way back.
import { Eye } from "lucide-react";
import { Button } from "../../../components/ui/button";
import type { HiddenProject } from "../../../types/api";

interface HiddenProjectsPanelProps {
  projects: readonly HiddenProject[];
  onUnhide: (projectId: string) => void;
  errorText: string | null;
  saving: boolean;
}

export function HiddenProjectsPanel({ projects, onUnhide, errorText, saving }: HiddenProjectsPanelProps) {
  return (
    <section className="settings-panel" aria-labelledby="hidden-projects-title">
      <div className="panel-heading">
        <span className="panel-icon">
          <Eye size={20} strokeWidth={2} aria-hidden="true" />
        </span>
        <div>
          <p className="panel-label">Portfolio visibility</p>
          <h2 id="hidden-projects-title">Hidden projects</h2>
        </div>
      </div>
      {projects.length > 0 ? (
        <ul className="hidden-projects">
          {projects.map((project) => (
            <li key={project.id}>
              <span>{project.name}</span>
              <Button variant="outline" disabled={saving} onClick={() => onUnhide(project.id)}>
                Unhide Project
              </Button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="settings-muted">No hidden projects</p>
      )}
      {errorText ? (
        <div className="settings-alert" role="alert">
          {errorText}
        </div>
      ) : null}
    </section>
  );
}
