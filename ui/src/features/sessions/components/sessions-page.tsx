// The sessions view at "/sessions". The URL is the store: the state is read from the URL query over the defaults
// of the saved range, and every change pushes a new history entry that the view reads back. The defaults are
// memoised per settings result, the state per URL and defaults, and the filters object per state, so the query
// keys stay equal between renders. Neither session query keeps the previous key's result on screen.
// Paging redraws only the table: the filter bar (whose project select holds every project) and the chips get the
// state as it was when anything but the page last changed, and callbacks that never change; and while the next page
// loads, the table's card keeps the height of the page before, so the window does not jump up and back.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { GlobalChartsGrid } from "../../../widgets/charts/components/global-charts";
import { usePortfolioColours } from "../../../widgets/charts/use-portfolio-colours";
import { usePortfolio } from "../../../lib/api/get-portfolio";
import { useSettings } from "../../../lib/api/get-settings";
import { useSaveSettingsMutation } from "../../../lib/api/save-settings";
import { formatCount } from "../../../lib/format";
import { routes } from "../../../lib/routes";
import { useGlobalChartData } from "../api/get-global-chart-data";
import { useGlobalSessions } from "../api/list-global-sessions";
import {
  SAVABLE_RANGES,
  applyDateRange,
  defaultSessionFilters,
  parseSessionFilters,
  sessionFiltersToQuery,
  toGlobalSessionFilters,
  type BoundMember,
  type DateRange,
  type SessionFilterState,
} from "../lib/filter-state";
import { useHeldWhileSame } from "../lib/use-held-while-same";
import { usePaintMark } from "../../../lib/paint-mark";
import { ActiveFilterChips } from "./active-filter-chips";
import { SessionFilterBar, type ProjectChoice } from "./session-filter-bar";
import { SessionsHeader } from "./sessions-header";
import { SessionsPreparingPanel } from "./sessions-preparing-panel";
import { SessionsTable } from "../../../widgets/sessions-table/sessions-table";
import "../sessions.css";

const systemClock = () => new Date();
const NO_PROJECTS: readonly ProjectChoice[] = [];

export interface SessionsPageProps {
  /** Today's date comes from here (tests pin it). */
  now?: () => Date;
}

/**
 * The element's height as last seen while `shown` (its content drawn), followed by a ResizeObserver, so a
 * placeholder can hold that height; 0 until then, and where nothing observes sizes.
 */
function useShownHeight(shown: boolean) {
  const [element, ref] = useState<HTMLElement | null>(null);
  const [last, setLast] = useState(0);
  const shownNow = useRef(shown);
  shownNow.current = shown;
  useEffect(() => {
    if (!element || typeof ResizeObserver !== "function") return undefined;
    const observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      if (entry && shownNow.current) setLast(Math.round(entry.borderBoxSize?.[0]?.blockSize ?? element.offsetHeight));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return { ref, last };
}

export function SessionsPage({ now = systemClock }: SessionsPageProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const settings = useSettings();
  const portfolio = usePortfolio();
  const projectColours = usePortfolioColours();
  const saveSettings = useSaveSettingsMutation();

  // The clock is read whenever the defaults or the state are worked out again, but a new clock is no reason to work
  // them out again: a ref holds the latest one.
  const clock = useRef(now);
  clock.current = now;

  const settingsFailed = settings.data === undefined && settings.isError;
  // Once per settings result; not recomputed at midnight.
  const defaults = useMemo(() => {
    if (settings.data) return defaultSessionFilters(settings.data.globalSessionsDefaultRange, clock.current());
    if (settingsFailed) return defaultSessionFilters(undefined, clock.current());
    return undefined;
  }, [settings.data, settingsFailed]);

  const state = useMemo(
    () =>
      defaults ? parseSessionFilters(new URLSearchParams(location.search), defaults, clock.current()) : undefined,
    [location.search, defaults],
  );
  const filters = useMemo(() => (state ? toGlobalSessionFilters(state) : undefined), [state]);
  // The state for the filter bar and the chips: a new object only when something but the page changed. Every change
  // they make sets page 1, so the page they hold never matters.
  const unpaged = state ? sessionFiltersToQuery({ ...state, page: 1 }).toString() : "";
  const controlsState = useHeldWhileSame(state, [unpaged, defaults]);

  // The state as last pushed: a field's timer applies its member to this, never to the state of its keystroke.
  const current = useRef(state);
  current.current = state;

  const sessions = useGlobalSessions({ filters, sort: state?.sort, direction: state?.direction, page: state?.page });
  const charts = useGlobalChartData(filters);

  usePaintMark("sessions:table-painted", sessions.data);
  const tableHeight = useShownHeight(sessions.data !== undefined);
  usePaintMark("sessions:charts-painted", charts.data);

  const projects = useMemo<readonly ProjectChoice[]>(
    () => portfolio.data?.projects.map(({ id, name }) => ({ id, name })) ?? NO_PROJECTS,
    [portfolio.data],
  );

  const push = (next: SessionFilterState) => {
    const search = `?${sessionFiltersToQuery(next).toString()}`;
    current.current = next;
    if (search === location.search && window.location.search === search) return;
    navigate({ pathname: routes.sessions, search });
  };

  const applyBound = (member: BoundMember, value: number | undefined) => {
    const base = current.current;
    if (!base) return;
    push({ ...base, [member]: value, page: 1 });
  };

  const persistDefaultRange = (range: DateRange) => {
    const saved = settings.data;
    if (!SAVABLE_RANGES.has(range) || !saved || saved.globalSessionsDefaultRange === range) return;
    saveSettings.mutate({ ...saved, globalSessionsDefaultRange: range });
  };

  const pickDateRange = (range: DateRange) => {
    const base = current.current;
    if (!base) return;
    push(applyDateRange(base, range, now()));
    persistDefaultRange(range);
  };

  const clearAll = () => {
    current.current = defaults;
    navigate(routes.sessions);
  };

  // The latest of each handler behind one callback per kind that never changes, so the memoised controls skip a
  // redraw that only the page (or the handlers' closures) changed.
  const handlers = useRef({ push, applyBound, pickDateRange, clearAll });
  handlers.current = { push, applyBound, pickDateRange, clearAll };
  const onControlsChange = useCallback((next: SessionFilterState) => handlers.current.push(next), []);
  const onBoundApply = useCallback(
    (member: BoundMember, value: number | undefined) => handlers.current.applyBound(member, value),
    [],
  );
  const onDateRangePick = useCallback((range: DateRange) => handlers.current.pickDateRange(range), []);
  const onClearAll = useCallback(() => handlers.current.clearAll(), []);

  if (!state || !defaults || !controlsState) return <SessionsPreparingPanel />;

  return (
    <div className="page-stack global-sessions-page">
      <SessionsHeader text={`${formatCount(sessions.data?.total ?? 0)} sessions`} />
      <SessionFilterBar
        filters={controlsState}
        projects={projects}
        onChange={onControlsChange}
        onBoundApply={onBoundApply}
        onDateRangePick={onDateRangePick}
      />
      <ActiveFilterChips filters={controlsState} projects={projects} onChange={onControlsChange} onClearAll={onClearAll} />
      <GlobalChartsGrid data={charts.data} loading={charts.isPending} error={charts.isError} firstDay={state.from}
        lastDay={state.to} projectColours={projectColours} />
      <section
        ref={tableHeight.ref}
        className="chart-card sessions-table-card"
        style={sessions.data === undefined && tableHeight.last > 0 ? { minHeight: tableHeight.last } : undefined}
      >
        {sessions.isError ? (
          <div role="alert">
            <h2 className="chart-card-title">Sessions could not be loaded</h2>
            <p className="chart-card-subtitle">Rebuild the cache or re-index sessions and try again.</p>
          </div>
        ) : sessions.data === undefined ? (
          <div className="table-skeleton" aria-label="Loading sessions" />
        ) : (
          <SessionsTable
            rows={sessions.data.rows}
            total={sessions.data.total}
            page={sessions.data.page}
            pageSize={sessions.data.pageSize}
            sort={state.sort}
            direction={state.direction}
            showProject
            onSortChange={(sort, direction) => push({ ...state, sort, direction, page: 1 })}
            onPageChange={(page) => push({ ...state, page })}
          />
        )}
      </section>
    </div>
  );
}
