// The project view at "/project/:id" (the router hands over the decoded id): header actions, summary and three
// tabs. States are checked error before data, so a refetch that failed after its retries replaces what was shown,
// while one still running keeps it. Only the selected tab's body is mounted: its state and query go when it is left.
// Moving to another project's route keeps this component, so the tab and the action message carry over. The header
// panel is memoised apart from the tabs, so a tab switch redraws only the tabs.
import { memo, useState } from "react";
import { Link, useParams } from "react-router";
import { ClipboardCopy, ExternalLink, FolderOpen } from "lucide-react";
import { Button } from "../../../components/ui/button";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../../../components/ui/tabs";
import { copyText, openInVscode, revealInFolder } from "../../../lib/desktop-actions";
import { routes } from "../../../lib/routes";
import type { MilestoneSummary, PhasePanel, ProjectSummary } from "../../../types/api";
import { useProject } from "../api/get-project";
import { useProjectMilestones } from "../api/get-project-milestones";
import { useProjectPhasePanel } from "../api/get-project-phase-panel";
import { displayPercent, phaseLabel } from "../lib/project-view";
import { ProjectChartsTab } from "./project-charts-tab";
import { ProjectOverviewTab } from "./project-overview-tab";
import { ProjectSessionsTab } from "./project-sessions-tab";
import "../project.css";

export const ACTION_FAILED = "Action failed. Check the configured project path and try again.";

type ProjectTab = "overview" | "sessions" | "charts";
const isProjectTab = (value: string): value is ProjectTab =>
  value === "overview" || value === "sessions" || value === "charts";

function NotFoundPanel() {
  return (
    <section className="settings-panel">
      <h1>Project not found</h1>
      <Link to={routes.portfolio}>Back to Portfolio</Link>
    </section>
  );
}

/** The header, the action message and the summary of one project; redrawn only when the project record changes. */
const ProjectHeaderPanel = memo(function ProjectHeaderPanel({
  summary,
  actionMessage,
  setActionMessage,
}: {
  summary: ProjectSummary;
  actionMessage: string | null;
  setActionMessage: (message: string | null) => void;
}) {
  /** Clears the message, awaits the action and shows the one failure text if it rejects for any reason. */
  const runProjectAction = async (action: () => Promise<void>) => {
    setActionMessage(null);
    try {
      await action();
    } catch {
      setActionMessage(ACTION_FAILED);
    }
  };

  const progress = displayPercent(summary.milestoneProgressPct);
  return (
    <>
      <header className="detail-header">
        <div>
          <h1>{summary.name}</h1>
          <p className="detail-root-path">{summary.rootPath}</p>
        </div>
        <div className="detail-actions">
          <Button variant="outline" onClick={() => void runProjectAction(() => revealInFolder(summary.rootPath))}>
            <FolderOpen size={16} strokeWidth={2} aria-hidden="true" />
            Open Folder
          </Button>
          <Button variant="outline" onClick={() => void runProjectAction(() => openInVscode(summary.rootPath))}>
            <ExternalLink size={16} strokeWidth={2} aria-hidden="true" />
            Open in VS Code
          </Button>
          <Button variant="outline" onClick={() => void runProjectAction(() => copyText(summary.nextCommand))}>
            <ClipboardCopy size={16} strokeWidth={2} aria-hidden="true" />
            Copy next command
          </Button>
        </div>
      </header>
      {actionMessage ? (
        <div className="parse-error-alert" role="alert">
          <p>{actionMessage}</p>
        </div>
      ) : null}
      <div className="detail-summary">
        <div>
          <p className="label-text">Current milestone</p>
          <h2>{summary.currentMilestoneName ?? "Milestone not available"}</h2>
        </div>
        <div>
          <p className="label-text">Current phase</p>
          <h2>{phaseLabel(summary.currentPhaseNumber, summary.currentPhaseName)}</h2>
        </div>
        <div>
          <p className="label-text">Progress</p>
          <div className="milestone-progress-row">
            <div className="milestone-progress-track" role="progressbar" aria-label="Milestone progress"
              aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress}>
              <div className="milestone-progress-fill" style={{ width: `${progress}%` }} />
            </div>
            <span>{`${progress}%`}</span>
          </div>
        </div>
      </div>
    </>
  );
});

interface ProjectSectionsProps {
  projectId: string;
  tab: ProjectTab;
  onTabChange: (tab: ProjectTab) => void;
  milestones: readonly MilestoneSummary[] | undefined;
  phasePanel: PhasePanel | null | undefined;
  overviewLoading: boolean;
  overviewError: boolean;
}

const NO_MILESTONES: readonly MilestoneSummary[] = [];

/** The three tabs, only the selected one's body built. */
function ProjectSections(props: ProjectSectionsProps) {
  const { projectId, tab, onTabChange, milestones, phasePanel, overviewLoading, overviewError } = props;
  return (
    <Tabs
      value={tab}
      onValueChange={(value) => {
        if (isProjectTab(value)) onTabChange(value);
      }}
      aria-label="Project detail sections"
    >
      <TabsList variant="line" aria-label="Project detail sections">
        <TabsTrigger value="overview">Overview</TabsTrigger>
        <TabsTrigger value="sessions">Sessions</TabsTrigger>
        <TabsTrigger value="charts">Charts</TabsTrigger>
      </TabsList>
      <TabsContent value="overview" className="tab-panel">
        <ProjectOverviewTab
          milestones={milestones ?? NO_MILESTONES}
          phasePanel={phasePanel ?? undefined}
          loading={overviewLoading}
          error={overviewError}
        />
      </TabsContent>
      <TabsContent value="sessions" className="tab-panel">
        <ProjectSessionsTab projectId={projectId} />
      </TabsContent>
      <TabsContent value="charts" className="tab-panel">
        <ProjectChartsTab projectId={projectId} />
      </TabsContent>
    </Tabs>
  );
}

export function ProjectDetailPage() {
  const { id = "" } = useParams();
  const project = useProject(id);
  const milestones = useProjectMilestones(id);
  const phasePanel = useProjectPhasePanel(id);
  const [tab, setTab] = useState<ProjectTab>("overview");
  const [actionMessage, setActionMessage] = useState<string | null>(null);

  if (!id) return <NotFoundPanel />;
  if (project.isError) {
    return (
      <section className="settings-panel" role="alert">
        <h1>Project failed to load</h1>
        <p>Check the project cache and try again.</p>
        <Link to={routes.portfolio}>Back to Portfolio</Link>
      </section>
    );
  }
  if (project.isPending) {
    return (
      <section className="settings-panel">
        <p>Loading project</p>
      </section>
    );
  }
  const summary: ProjectSummary | null | undefined = project.data;
  if (!summary) return <NotFoundPanel />;

  return (
    <div className="view page-stack project-page">
      <Button variant="outline" asChild className="back-link">
        <Link to={routes.portfolio}>Portfolio</Link>
      </Button>
      <section className="detail-panel">
        <ProjectHeaderPanel summary={summary} actionMessage={actionMessage} setActionMessage={setActionMessage} />
        <ProjectSections
          projectId={id}
          tab={tab}
          onTabChange={setTab}
          milestones={milestones.data}
          phasePanel={phasePanel.data}
          overviewLoading={milestones.isPending || phasePanel.isPending}
          overviewError={milestones.isError || phasePanel.isError}
        />
      </section>
    </div>
  );
}
