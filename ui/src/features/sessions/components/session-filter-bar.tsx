// The filter controls of the sessions view, in their fixed order. Every change hands a whole new state to
// `onChange` (page back to 1); a pick in "Date range" also goes to `onDateRangePersist`.
import { memo } from "react";
import { Checkbox } from "../../../components/ui/checkbox";
import { Input } from "../../../components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../../components/ui/select";
import type { SessionSource } from "../../../types/api";
import {
  DATE_RANGES,
  DATE_RANGE_LABELS,
  type BoundMember,
  type DateRange,
  type SessionFilterState,
} from "../lib/filter-state";
import { NumberFilterField } from "./number-filter-field";

export const ALL_VALUE = "__all__";

export interface ProjectChoice {
  id: string;
  name: string;
}

export interface SessionFilterBarProps {
  filters: SessionFilterState;
  projects: readonly ProjectChoice[];
  onChange: (next: SessionFilterState) => void;
  /** A debounced number field: applies one member to the state current when its timer fires. */
  onBoundApply: (member: BoundMember, value: number | undefined) => void;
  onDateRangePick: (range: DateRange) => void;
}

const BOUND_FIELDS: ReadonlyArray<{ member: BoundMember; caption: string }> = [
  { member: "durationMinMinutes", caption: "Minimum duration" },
  { member: "durationMaxMinutes", caption: "Maximum duration" },
  { member: "tokensMin", caption: "Minimum tokens" },
  { member: "tokensMax", caption: "Maximum tokens" },
];

/** Memoised: paging the table beside it leaves its props equal. */
export const SessionFilterBar = memo(function SessionFilterBar({
  filters,
  projects,
  onChange,
  onBoundApply,
  onDateRangePick,
}: SessionFilterBarProps) {
  const change = (patch: Partial<SessionFilterState>) => onChange({ ...filters, ...patch, page: 1 });
  return (
    <section className="filter-bar" aria-label="Filter sessions">
      <label className="filter-control">
        <span className="field-label">Source</span>
        <Select
          value={filters.source ?? ALL_VALUE}
          onValueChange={(value) => change({ source: value === ALL_VALUE ? undefined : (value as SessionSource) })}
        >
          <SelectTrigger aria-label="Source">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={ALL_VALUE}>All</SelectItem>
            <SelectItem value="claude">Claude</SelectItem>
            <SelectItem value="codex">Codex</SelectItem>
          </SelectContent>
        </Select>
      </label>
      <label className="filter-control">
        <span className="field-label">Project</span>
        <Select
          value={filters.projectId ?? ALL_VALUE}
          disabled={filters.unmatchedOnly}
          onValueChange={(value) => change({ projectId: value === ALL_VALUE ? undefined : value })}
        >
          <SelectTrigger aria-label="Project">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={ALL_VALUE}>All</SelectItem>
            {projects.map((project) => (
              <SelectItem key={project.id} value={project.id}>
                {project.name}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </label>
      <label className="filter-control">
        <span className="field-label">Date range</span>
        <Select value={filters.dateRange} onValueChange={(value) => onDateRangePick(value as DateRange)}>
          <SelectTrigger aria-label="Date range">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {DATE_RANGES.map((range) => (
              <SelectItem key={range} value={range}>
                {DATE_RANGE_LABELS[range]}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </label>
      {filters.dateRange === "custom" ? (
        <>
          <label className="filter-control compact">
            <span className="field-label">From</span>
            <Input type="date" value={filters.from ?? ""} onChange={(e) => change({ from: e.target.value || undefined })} />
          </label>
          <label className="filter-control compact">
            <span className="field-label">To</span>
            <Input type="date" value={filters.to ?? ""} onChange={(e) => change({ to: e.target.value || undefined })} />
          </label>
        </>
      ) : null}
      {BOUND_FIELDS.map(({ member, caption }) => (
        <NumberFilterField
          key={member}
          caption={caption}
          value={filters[member]}
          onApply={(value) => onBoundApply(member, value)}
        />
      ))}
      <label className="filter-control unmatched-toggle">
        <Checkbox
          checked={filters.unmatchedOnly}
          onCheckedChange={(checked) =>
            change(checked === true ? { unmatchedOnly: true, projectId: undefined } : { unmatchedOnly: false })
          }
        />
        <span>Unmatched only</span>
      </label>
    </section>
  );
});
