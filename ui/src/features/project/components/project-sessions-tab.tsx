// The Sessions tab: one page of the project's sessions in the shared table without its Project column. Sort and
// page live here, so leaving the tab forgets them; a key with nothing cached shows the placeholder, never the
// previous page.
import { useState } from "react";
import { Link } from "react-router";
import { PROJECT_SESSIONS_PAGE_SIZE } from "../../../lib/query-keys";
import { routes } from "../../../lib/routes";
import type { SessionSortKey, SortDirection } from "../../../types/api";
import { SessionsTable } from "../../../widgets/sessions-table/sessions-table";
import { useProjectSessions } from "../api/list-project-sessions";

export function ProjectSessionsTab({ projectId }: { projectId: string }) {
  const [sort, setSort] = useState<SessionSortKey>("startedAt");
  const [direction, setDirection] = useState<SortDirection>("desc");
  const [page, setPage] = useState(1);
  const query = useProjectSessions({ projectId, sort, direction, page });

  if (query.isError) {
    return (
      <section className="chart-card" role="alert">
        <h2 className="chart-card-title">Sessions could not be loaded</h2>
        <p className="chart-card-subtitle">Rebuild the cache or re-index sessions and try again.</p>
      </section>
    );
  }
  if (query.isLoading) {
    return (
      <section className="chart-card">
        <div className="table-skeleton" role="status" aria-label="Loading sessions" />
      </section>
    );
  }
  const result = query.data ?? { rows: [], total: 0, page, pageSize: PROJECT_SESSIONS_PAGE_SIZE };
  return (
    <section className="chart-card" aria-label="Project sessions">
      <header className="chart-card-header">
        <div>
          <h2 className="chart-card-title">Sessions</h2>
          <p className="chart-card-subtitle">Sessions attributed to this project.</p>
        </div>
        <Link className="secondary-link" to={routes.projectSessions(projectId)}>
          See all sessions
        </Link>
      </header>
      {result.total === 0 ? (
        <div className="empty-state">
          <h3>No sessions for this project</h3>
          <p>Sessions attributed to this project will appear here after indexing.</p>
        </div>
      ) : (
        <SessionsTable
          rows={result.rows}
          total={result.total}
          page={result.page}
          pageSize={result.pageSize}
          sort={sort}
          direction={direction}
          onSortChange={(nextSort, nextDirection) => {
            setSort(nextSort);
            setDirection(nextDirection);
            setPage(1);
          }}
          onPageChange={setPage}
        />
      )}
    </section>
  );
}
