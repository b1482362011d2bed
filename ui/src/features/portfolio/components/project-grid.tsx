// The project cards: two placeholders while the portfolio loads, the empty state with its own scan button when
// there is no visible project, else one card per visible project in the portfolio's order.
import { memo } from "react";
import { Button } from "../../../components/ui/button";
import { usePaintMark } from "../../../lib/paint-mark";
import { useLinkNavigation } from "../../../lib/use-link-navigation";
import type { PortfolioProject } from "../../../types/api";
import { RunIcon } from "./portfolio-header";
import { ProjectCard } from "./project-card";

interface ProjectGridProps {
  projects: readonly PortfolioProject[];
  loading: boolean;
  scanning: boolean;
  hideDisabled: boolean;
  onHideProject: (projectId: string) => Promise<void>;
  onScan: () => void;
}

const PLACEHOLDER_TEXTS = [
  "Current milestone, phase, and activity will appear here.",
  "Session trend and next action will appear here.",
];

/** Memoised: a run's progress redraws the page every frame, and 200 cards should not follow it. */
export const ProjectGrid = memo(function ProjectGrid({
  projects,
  loading,
  scanning,
  hideDisabled,
  onHideProject,
  onScan,
}: ProjectGridProps) {
  // For the portfolio benchmark: the frame that showed this list of cards.
  usePaintMark("portfolio:cards-painted", loading ? undefined : projects);
  const onOpenProject = useLinkNavigation();
  if (loading) {
    return (
      <div className="project-grid">
        {PLACEHOLDER_TEXTS.map((text) => (
          <article key={text} className="project-card project-card-placeholder" aria-label="Loading project">
            <p className="project-card-kicker">Project</p>
            <h2>Loading project status</h2>
            <p>{text}</p>
            <div className="project-card-placeholder-bar" />
          </article>
        ))}
      </div>
    );
  }
  if (projects.length === 0) {
    return (
      <div className="project-grid-empty">
        <h2>No projects found</h2>
        <p>
          Add a scan root or rebuild the cache to discover projects with <code>.planning/</code> directories.
        </p>
        <Button onClick={onScan} disabled={scanning}>
          <RunIcon busy={scanning} />
          Scan Projects
        </Button>
      </div>
    );
  }
  return (
    <div className="project-grid">
      {projects.map((project) => (
        <ProjectCard
          key={project.id}
          project={project}
          onHideProject={onHideProject}
          hideDisabled={hideDisabled}
          onOpenProject={onOpenProject}
        />
      ))}
    </div>
  );
});
