// The chips of the active filters, each with its remove button, and "Clear all". Nothing at all when no filter
// applies (the date range never has a chip).
import { memo } from "react";
import { X } from "lucide-react";
import { Button } from "../../../components/ui/button";
import { activeFilterChips, type SessionFilterState } from "../lib/filter-state";
import type { ProjectChoice } from "./session-filter-bar";

export interface ActiveFilterChipsProps {
  filters: SessionFilterState;
  projects: readonly ProjectChoice[];
  onChange: (next: SessionFilterState) => void;
  onClearAll: () => void;
}

/** Memoised: paging the table leaves its props equal. */
export const ActiveFilterChips = memo(function ActiveFilterChips({
  filters,
  projects,
  onChange,
  onClearAll,
}: ActiveFilterChipsProps) {
  const chips = activeFilterChips(filters, projects);
  if (chips.length === 0) return null;
  return (
    <div className="filter-chip-row" role="group" aria-label="Active filters">
      {chips.map((chip) => (
        <span className="filter-chip" key={chip.key}>
          <span>{chip.label}</span>
          <Button
            variant="ghost"
            size="icon-xs"
            className="filter-chip-remove"
            aria-label={`Remove ${chip.key} filter`}
            onClick={() => onChange(chip.removal)}
          >
            <X size={12} strokeWidth={2} aria-hidden="true" />
          </Button>
        </span>
      ))}
      <Button variant="destructive" size="sm" onClick={onClearAll}>
        Clear all
      </Button>
    </div>
  );
});
