// The stored JSON of a ProjectSnapshot (projects.parsed_blob) and of a plan's checklist (phase_plans.checklist_json).
// A stored format: the writer puts every key, in table order, absent values as null; the reader takes keys in any
// order, skips unknown ones, refuses repeats, fills the few defaulted keys, and also accepts the positional array
// form of each record. Reading what was written gives an equal snapshot. The field tables below are the format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json_fields.h"
#include "parser/project_config.h"
#include "parser/records.h"

namespace vesk::parser {

namespace snapshot_fields {
inline constexpr auto R = json::Presence::Required;
inline constexpr auto O = json::Presence::Optional;
inline constexpr auto D = json::Presence::Defaulted;
}  // namespace snapshot_fields

constexpr auto json_table(json::Of<MilestoneIdentity>) {
  using M = MilestoneIdentity;
  return json::record<M>("MilestoneIdentity", json::field("index", &M::index), json::field("name", &M::name));
}

constexpr auto json_table(json::Of<PhaseIdentity>) {
  using P = PhaseIdentity;
  return json::record<P>("PhaseIdentity", json::field("number", &P::number), json::field("name", &P::name));
}

constexpr auto json_table(json::Of<RoadmapPhase>) {
  using P = RoadmapPhase;
  using namespace snapshot_fields;
  return json::record<P>("RoadmapPhase", json::field("number", &P::number), json::field("name", &P::name),
                         json::field("completed", &P::completed), json::field("milestoneName", &P::milestone_name, O),
                         json::field("completedPlanCount", &P::completed_plan_count, O),
                         json::field("totalPlanCount", &P::total_plan_count, O));
}

constexpr auto json_table(json::Of<PlanChecklistItem>) {
  using C = PlanChecklistItem;
  return json::record<C>("PlanChecklistItem", json::field("label", &C::label), json::field("completed", &C::completed));
}

constexpr auto json_table(json::Of<PlanItem>) {
  using I = PlanItem;
  return json::record<I>("PlanItem", json::field("ord", &I::ord), json::field("text", &I::text),
                         json::field("checked", &I::checked), json::field("lineNo", &I::line_no));
}

constexpr auto json_table(json::Of<PhasePlan>) {
  using P = PhasePlan;
  using namespace snapshot_fields;
  return json::record<P>("PhasePlan", json::field("phase", &P::phase), json::field("plan", &P::plan),
                         json::field("planType", &P::plan_type), json::field("planPath", &P::plan_path, D),
                         json::field("completed", &P::completed, D), json::field("completedAt", &P::completed_at, O),
                         json::field("checklist", &P::checklist), json::field("items", &P::items, D));
}

constexpr auto json_table(json::Of<ParseIssue>) {
  using I = ParseIssue;
  return json::record<I>("ParseIssue", json::field("filePath", &I::file_path), json::field("kind", &I::kind),
                         json::field("message", &I::message));
}

constexpr auto json_table(json::Of<ProjectSnapshot>) {
  using S = ProjectSnapshot;
  using namespace snapshot_fields;
  return json::record<S>(
      "ProjectSnapshot", json::field("projectId", &S::project_id), json::field("projectName", &S::project_name),
      json::field("rootPath", &S::root_path), json::field("planningPath", &S::planning_path),
      json::field("currentMilestone", &S::current_milestone, O), json::field("currentPhase", &S::current_phase, O),
      json::field("milestoneProgressPct", &S::milestone_progress_pct),
      json::field("roadmapPhases", &S::roadmap_phases, D), json::field("phasePlans", &S::phase_plans),
      json::field("stateExcerpt", &S::state_excerpt, O), json::field("nextCommand", &S::next_command),
      json::field("config", &S::config, O), json::field("parseIssues", &S::parse_issues));
}

// Writing cannot fail.
std::string serialize_snapshot(const ProjectSnapshot& snapshot);
// The whole text: one snapshot object, white space around it only. Errors: AppError::store("<description> at
// line L column C"), e.g. "missing field `projectId` at line 1 column 2".
Result<ProjectSnapshot> deserialize_snapshot(std::string_view text);

// The JSON array of a plan's checklist, exactly as the value of its `checklist` key: [{"label":…,"completed":…}].
std::string write_checklist_items_json(const std::vector<PlanChecklistItem>& items);
Result<std::vector<PlanChecklistItem>> read_checklist_items_json(std::string_view text);
// The parse problem list as one array text ([] when empty): [{"filePath":…,"kind":…,"message":…}].
std::string write_parse_issues_json(const std::vector<ParseIssue>& issues);

}  // namespace vesk::parser
