// The project view at "/project/:id" (the router hands over the decoded id). For now it names the project; the
// milestones, phase panel, sessions and charts take this place later.
import { Link, useParams } from "react-router";
import { routes } from "../../../lib/routes";
import { useProject } from "../api/get-project";

export function ProjectDetailPage() {
  const { id } = useParams();
  const project = useProject(id);

  if (!id) {
    return (
      <section className="settings-panel">
        <h1>Project not found</h1>
        <Link to={routes.portfolio}>Back to Portfolio</Link>
      </section>
    );
  }

  if (project.isError) {
    return (
      <section className="settings-panel" role="alert">
        <h1>Project failed to load</h1>
        <p>Check the project cache and try again.</p>
        <Link to={routes.portfolio}>Back to Portfolio</Link>
      </section>
    );
  }

  return (
    <div className="view project-page">
      <header className="app-header">
        <h1>{project.data?.name ?? "Project"}</h1>
        <p>{project.data?.rootPath ?? id}</p>
      </header>
    </div>
  );
}
