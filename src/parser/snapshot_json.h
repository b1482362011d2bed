// The stored JSON of a ProjectSnapshot (projects.parsed_blob) and of a plan's checklist (phase_plans.checklist_json).
// A stored format: the writer puts every key, in declaration order, absent values as null; the reader takes keys
// in any order, skips unknown ones, refuses repeats, fills the few defaulted keys, and also accepts the positional
// array form of each record. Reading what was written gives an equal snapshot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "parser/records.h"

namespace vesk::parser {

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

// Per-record writers (append one object) and readers (one object or positional array at the reader's position).
void write_json(json::Writer& w, const MilestoneIdentity& v);
void write_json(json::Writer& w, const PhaseIdentity& v);
void write_json(json::Writer& w, const RoadmapPhase& v);
void write_json(json::Writer& w, const PlanChecklistItem& v);
void write_json(json::Writer& w, const PlanItem& v);
void write_json(json::Writer& w, const PhasePlan& v);
void write_json(json::Writer& w, const ParseIssue& v);
void write_json(json::Writer& w, const ProjectSnapshot& v);

Result<MilestoneIdentity> read_milestone_identity(json::Reader& r);
Result<PhaseIdentity> read_phase_identity(json::Reader& r);
Result<RoadmapPhase> read_roadmap_phase(json::Reader& r);
Result<PlanChecklistItem> read_plan_checklist_item(json::Reader& r);
Result<PlanItem> read_plan_item(json::Reader& r);
Result<PhasePlan> read_phase_plan(json::Reader& r);
Result<ParseIssue> read_parse_issue(json::Reader& r);
Result<ProjectSnapshot> read_project_snapshot(json::Reader& r);

}  // namespace vesk::parser
