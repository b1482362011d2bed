// The project view's reads beyond the summary: milestones with their phases, the current-phase panel, and one
// page of the project's sessions. Everything runs on the one connection given, without a transaction; the
// milestone and panel reads also parse the stored snapshot, after their SQL, so a bad snapshot fails them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "queries/records.h"
#include "store/connection.h"

namespace vesk::queries::project_detail {

// A milestone while the phases are grouped: its name as its first phase brought it, and its phases in order.
struct MilestoneGroup {
  std::optional<std::string> name;
  std::vector<MilestonePhase> phases;
};

// Adds `phase` to the first group whose name matches (both none, or both named and equal under the milestone-name
// comparison that ignores case, punctuation and runs of white space), else appends a new group.
void push_into_milestone_group(std::vector<MilestoneGroup>& groups, const std::optional<std::string>& name,
                               MilestonePhase phase);

// The summary of one group: complete phases that are not current, plus the first current phase's plan fraction,
// over the number of phases, as an unrounded percent within 0..100.
MilestoneSummary summarize_milestone_group(MilestoneGroup group);

// Errors (Store): "project not found", SQLite's message, the snapshot reader's message.
Result<std::vector<MilestoneSummary>> load_project_milestones(store::Connection& db, std::string_view project_id);

// Errors (Store): "project not found", SQLite's message, the snapshot reader's message.
Result<PhasePanel> load_phase_panel(store::Connection& db, std::string_view project_id);

// The first plan of the phase by plan number, then plan path; none for no phase or no plans.
Result<std::optional<std::string>> first_plan_path_of_phase(store::Connection& db, std::string_view project_id,
                                                            const std::optional<std::string>& phase_number);

// The project is not looked up: an id without sessions gives an empty page. Errors (Store): "invalid session
// sort", "invalid session sort direction", SQLite's message. Page: absent or below 1 → 1; page size: absent → 50,
// clamped to 1..200.
Result<ProjectSessionPage> list_project_sessions_page(store::Connection& db, std::string_view project_id,
                                                      const std::optional<std::string>& sort,
                                                      const std::optional<std::string>& direction,
                                                      std::optional<std::int64_t> page,
                                                      std::optional<std::int64_t> page_size);

}  // namespace vesk::queries::project_detail
