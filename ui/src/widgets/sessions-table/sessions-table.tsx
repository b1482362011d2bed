// The one table of session rows (the sessions view with a Project column, the project view without). Stateless:
// the caller owns the rows, sort and page, and hears back the user's sort and page choices. The project cells are
// plain links that one handler moves through the router (one router hook for the table, not one per row). A table
// wider than its card scrolls inside it, keeps its Date column in place, and shades the edge that hides columns.
import { useEffect, useRef, type RefObject } from "react";
import { ArrowDown, ArrowUp, ArrowUpDown } from "lucide-react";
import { Button } from "../../components/ui/button";
import { formatCount } from "../../lib/format";
import { routes } from "../../lib/routes";
import { useLinkNavigation } from "../../lib/use-link-navigation";
import { useScrollEdges } from "../../lib/use-scroll-edges";
import type { SessionSortKey, SortDirection } from "../../types/api";
import {
  formatDuration,
  formatSessionStart,
  nextSortDirection,
  pageCount,
  sourceLabel,
} from "./session-format";
import "./sessions-table.css";

/** What the table reads of a global or project session row. */
export interface SessionsTableRow {
  id: string;
  startedAt: number | null;
  source: string;
  durationMs: number | null;
  messageCount: number;
  tokensIn: number;
  tokensOut: number;
  projectId?: string | null;
  projectName?: string | null;
}

export interface SessionsTableProps {
  rows: readonly SessionsTableRow[];
  total: number;
  page: number;
  pageSize: number;
  sort: SessionSortKey;
  direction: SortDirection;
  showProject?: boolean;
  onSortChange: (sort: SessionSortKey, direction: SortDirection) => void;
  onPageChange: (page: number) => void;
}

/**
 * Keeps a control that the keyboard reaches inside the scrolled part of the table in view, clear of the sticky Date
 * column and with room for its focus ring: the scroll box's padding for scrolling into view is the Date column's
 * width on the left and a ring's room on the right, and a focused control is scrolled into view along both axes
 * (the web view on its own scrolls only the window for a control that is partly visible or in the header row).
 */
function useKeyboardScrolling(scroller: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const box = scroller.current;
    const sticky = box?.querySelector("th");
    if (!box || !sticky) return undefined;
    const update = () => {
      box.style.scrollPaddingLeft = `${sticky.getBoundingClientRect().width + 8}px`;
    };
    const reveal = (event: FocusEvent) => {
      if (event.target instanceof Element) event.target.scrollIntoView({ block: "nearest", inline: "nearest" });
    };
    update();
    const resize = new ResizeObserver(update);
    resize.observe(sticky);
    box.addEventListener("focusin", reveal);
    return () => {
      resize.disconnect();
      box.removeEventListener("focusin", reveal);
    };
  }, [scroller]);
}

const COLUMNS: ReadonlyArray<{ key: SessionSortKey; header: string; numeric: boolean }> = [
  { key: "startedAt", header: "Date", numeric: false },
  { key: "source", header: "Source", numeric: false },
  { key: "durationMs", header: "Duration", numeric: true },
  { key: "messageCount", header: "Messages", numeric: true },
  { key: "tokensIn", header: "Tokens In", numeric: true },
  { key: "tokensOut", header: "Tokens Out", numeric: true },
];

export function SessionsTable({
  rows,
  total,
  page,
  pageSize,
  sort,
  direction,
  showProject = false,
  onSortChange,
  onPageChange,
}: SessionsTableProps) {
  const onOpenProject = useLinkNavigation();
  const frame = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  useScrollEdges(scroller, frame, "x");
  useKeyboardScrolling(scroller);
  const pages = pageCount(total, pageSize);
  const columnCount = COLUMNS.length + (showProject ? 1 : 0);
  // One reading of the clock per drawing: a start in another year than this one shows its year.
  const now = Date.now();
  return (
    <>
      <div className="sessions-table-frame" ref={frame}>
        <div className="sessions-table-wrapper" ref={scroller}>
          <table className="sessions-table">
            <thead>
              <tr>
                {COLUMNS.map((column) => {
                  const active = column.key === sort;
                  const ariaSort = active ? (direction === "asc" ? "ascending" : "descending") : "none";
                  const Icon = active ? (direction === "asc" ? ArrowUp : ArrowDown) : ArrowUpDown;
                  return (
                    <th key={column.key} aria-sort={ariaSort} className={column.numeric ? "numeric-cell" : undefined}>
                      <Button
                        variant="ghost"
                        className={active ? "sortable active" : "sortable"}
                        onClick={() => onSortChange(column.key, nextSortDirection(sort, direction, column.key))}
                      >
                        {column.header}
                        <Icon size={14} strokeWidth={2} aria-hidden="true" />
                      </Button>
                    </th>
                  );
                })}
                {showProject ? <th>Project</th> : null}
              </tr>
            </thead>
            <tbody>
              {rows.length === 0 ? (
                <tr>
                  <td className="empty-table-cell" colSpan={columnCount}>
                    No sessions match the current filters.
                  </td>
                </tr>
              ) : (
                rows.map((row) => (
                  <tr key={row.id}>
                    <td>{formatSessionStart(row.startedAt, now)}</td>
                    <td>
                      <span className={`source-badge ${row.source}`}>{sourceLabel(row.source)}</span>
                    </td>
                    <td className="numeric-cell">{formatDuration(row.durationMs)}</td>
                    <td className="numeric-cell">{formatCount(row.messageCount)}</td>
                    <td className="numeric-cell">{formatCount(row.tokensIn)}</td>
                    <td className="numeric-cell">{formatCount(row.tokensOut)}</td>
                    {showProject ? (
                      <td>
                        {row.projectId ? (
                          <a className="secondary-link" href={routes.project(row.projectId)} onClick={onOpenProject}>
                            {row.projectName ?? row.projectId}
                          </a>
                        ) : (
                          "Unmatched"
                        )}
                      </td>
                    ) : null}
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
      </div>
      <div className="pagination-row">
        <Button variant="outline" aria-label="Previous page" disabled={page <= 1} onClick={() => onPageChange(page - 1)}>
          Previous
        </Button>
        <span>{`Page ${page} of ${pages}`}</span>
        <Button
          variant="outline"
          aria-label="Next page"
          disabled={page >= pages}
          onClick={() => onPageChange(page + 1)}
        >
          Next
        </Button>
      </div>
    </>
  );
}
