// Snapshot assembly: the six rules that decide completion, progress, current milestone and phase and the next
// command, applied to what the reading of the planning folder delivered.
#include "scan/snapshot.h"

#include <algorithm>
#include <utility>

#include "core/ascii.h"
#include "parser/normalize.h"
#include "parser/text.h"
#include "scan/identity.h"
#include "settings/input.h"

namespace vesk::scan {

namespace {

// Stands in only when no STATE.md could be used; a parsed state supplies its own command.
constexpr std::string_view kDefaultNextCommand = "/vesk-next";

// Plans that belong to a phase decide first, each weighing the same whatever its number of tasks.
// Plan records without a phase never reach `phase_plans`, so a folder holding only those falls
// through to the roadmap or task count.
std::uint8_t computed_percent(const parser::roadmap::ParsedRoadmap& document, const PlanningFolder& folder) {
  const auto& plans = folder.phase_plans;
  if (!plans.empty()) {
    const auto done = static_cast<std::uint64_t>(
        std::count_if(plans.begin(), plans.end(), [](const parser::PhasePlan& p) { return p.completed; }));
    // Integer division rounds down: 2 of 3 plans give 66, and 100 appears only when every plan is
    // complete. The emptiness check above keeps the divisor from being zero.
    return static_cast<std::uint8_t>(100 * done / plans.size());
  }
  return milestone_progress_from_roadmap(document, folder.plan_records);
}

std::optional<parser::MilestoneIdentity> current_milestone(const parser::roadmap::ParsedRoadmap& document,
                                                           const std::optional<parser::state::ParsedState>& state) {
  if (state && state->milestone) {
    const auto& named = state->milestone->name;
    // A match returns the roadmap's own entry, so its identity and spelling win over the state's
    // wording.
    for (const auto& m : document.milestones)
      if (parser::text_eq_normalized(m.name, named)) return m;
    // A milestone the document doesn't list is still shown under the state's name, with 1 in the
    // first member.
    return parser::MilestoneIdentity{1, named};
  }
  if (document.milestones.empty()) return std::nullopt;
  // The first one listed, with no look at whether it is finished.
  return document.milestones.front();
}

std::optional<parser::PhaseIdentity> current_phase(const parser::roadmap::ParsedRoadmap& document,
                                                   const std::optional<parser::state::ParsedState>& state,
                                                   bool complete) {
  if (complete) return std::nullopt;
  // Taken as the state gives it, without checking that the roadmap has such a phase.
  if (state && state->phase) return state->phase;
  for (const auto& p : document.phases)
    if (!p.completed) return parser::PhaseIdentity{p.number, p.name};
  return std::nullopt;
}

}  // namespace

// The two single words must be the entire status, so "incomplete" doesn't count, while the phrases
// may stand anywhere, as in "v2 Shipped".
bool status_means_complete(std::string_view status) {
  std::string s(parser::trim(status));
  for (char& c : s) c = ascii::to_lower(c);
  if (s == "complete" || s == "completed") return true;
  for (std::string_view phrase : {"milestone achieved", "milestone archived", "shipped"})
    if (s.find(phrase) != std::string::npos) return true;
  return false;
}

parser::roadmap::ParsedRoadmap working_document(const PlanningFolder& folder) {
  // A roadmap wins outright: MILESTONES.md is not merged in, even when the roadmap lists no
  // milestones.
  if (folder.roadmap) return *folder.roadmap;
  parser::roadmap::ParsedRoadmap document;
  if (folder.milestone_list) document.milestones = *folder.milestone_list;
  return document;
}

std::uint8_t milestone_progress_from_roadmap(const parser::roadmap::ParsedRoadmap& document,
                                             const std::vector<PlanRecord>& records) {
  if (document.progress.total_phases > 0) return document.progress.percent;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  for (const auto& r : records) {
    // Tasks and checklist entries weigh the same. With 3 tasks, 1 having a `done` value, and 2
    // entries, 1 checked, the result is 100 * 2 / 5 = 40.
    total += r.tasks.size() + r.checklist.size();
    done += static_cast<std::uint64_t>(
        std::count_if(r.tasks.begin(), r.tasks.end(), [](const auto& t) { return t.done.has_value(); }));
    done += static_cast<std::uint64_t>(
        std::count_if(r.checklist.begin(), r.checklist.end(), [](const auto& c) { return c.completed; }));
  }
  if (total == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, 100 * done / total));
}

parser::ProjectSnapshot assemble_snapshot(const ProjectIdentity& identity, const ProjectCandidate& candidate,
                                          PlanningFolder folder) {
  // A copy, so it stays valid while parts of `folder` are moved out below. `state` is a reference
  // into `folder`, so `folder.state` itself must stay in place until the next command is read.
  const parser::roadmap::ParsedRoadmap document = working_document(folder);
  const auto& state = folder.state;
  const bool complete = state && state->status && status_means_complete(*state->status);

  std::uint8_t percent = 0;
  // Completion outranks a written percent: a shipped project whose state still says 80 gets 100.
  if (complete)
    percent = 100;
  else if (state && state->progress && state->progress->percent)
    percent = *state->progress->percent;  // taken as written, not capped
  else
    percent = computed_percent(document, folder);

  parser::ProjectSnapshot s;
  s.project_id = identity.id;
  s.project_name = identity.name;
  s.root_path = settings::display_path(candidate.root_path);
  s.planning_path = settings::display_path(candidate.planning_path);
  s.current_milestone = current_milestone(document, state);
  s.current_phase = current_phase(document, state, complete);
  s.milestone_progress_pct = percent;
  s.roadmap_phases = document.phases;
  // Moved only now because `computed_percent` above still needed the plans.
  s.phase_plans = std::move(folder.phase_plans);
  s.state_excerpt = std::move(folder.state_excerpt);
  s.next_command = state ? state->next_command : std::string(kDefaultNextCommand);
  s.config = std::move(folder.config);
  s.parse_issues = std::move(folder.issues);
  return s;
}

BuiltSnapshot build_project_snapshot(const ProjectCandidate& candidate) {
  const ProjectIdentity identity = project_identity(candidate);
  PlanningFolder folder = read_planning_folder(candidate.planning_path);
  // What discovery could not read on its way comes after what the planning folder itself reported.
  folder.issues.insert(folder.issues.end(), candidate.discovery_issues.begin(), candidate.discovery_issues.end());
  parser::ProjectSnapshot snapshot = assemble_snapshot(identity, candidate, std::move(folder));
  // Copied before the return moves the snapshot away, so both lists hold the same entries.
  std::vector<parser::ParseIssue> issues = snapshot.parse_issues;
  return {std::move(snapshot), std::move(issues)};
}

}  // namespace vesk::scan
