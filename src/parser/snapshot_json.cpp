// Stored snapshot JSON. Each record has one writer (every key, declaration order) and one reader built on the
// strict reader's record walk; the field tables below say which keys a stored text may lack and what then holds.
#include "parser/snapshot_json.h"

#include <utility>

#include "parser/project_config.h"

namespace vesk::parser {

namespace {

using json::FieldSpec;
using json::Presence;
using json::Reader;
using json::RecordSpec;

constexpr auto R = Presence::Required;
constexpr auto O = Presence::Optional;
constexpr auto D = Presence::Defaulted;

constexpr FieldSpec kMilestoneFields[] = {{"index", R}, {"name", R}};
constexpr FieldSpec kPhaseIdentityFields[] = {{"number", R}, {"name", R}};
constexpr FieldSpec kRoadmapPhaseFields[] = {
    {"number", R},        {"name", R}, {"completed", R}, {"milestoneName", O}, {"completedPlanCount", O},
    {"totalPlanCount", O}};
constexpr FieldSpec kChecklistFields[] = {{"label", R}, {"completed", R}};
constexpr FieldSpec kPlanItemFields[] = {{"ord", R}, {"text", R}, {"checked", R}, {"lineNo", R}};
constexpr FieldSpec kPhasePlanFields[] = {{"phase", R},     {"plan", R},        {"planType", R},  {"planPath", D},
                                          {"completed", D}, {"completedAt", O}, {"checklist", R}, {"items", D}};
constexpr FieldSpec kParseIssueFields[] = {{"filePath", R}, {"kind", R}, {"message", R}};
constexpr FieldSpec kSnapshotFields[] = {{"projectId", R},
                                         {"projectName", R},
                                         {"rootPath", R},
                                         {"planningPath", R},
                                         {"currentMilestone", O},
                                         {"currentPhase", O},
                                         {"milestoneProgressPct", R},
                                         {"roadmapPhases", D},
                                         {"phasePlans", R},
                                         {"stateExcerpt", O},
                                         {"nextCommand", R},
                                         {"config", O},
                                         {"parseIssues", R}};

constexpr RecordSpec kMilestone{"struct MilestoneIdentity", kMilestoneFields};
constexpr RecordSpec kPhaseIdentity{"struct PhaseIdentity", kPhaseIdentityFields};
constexpr RecordSpec kRoadmapPhase{"struct RoadmapPhase", kRoadmapPhaseFields};
constexpr RecordSpec kChecklist{"struct PlanChecklistItem", kChecklistFields};
constexpr RecordSpec kPlanItem{"struct PlanItem", kPlanItemFields};
constexpr RecordSpec kPhasePlan{"struct PhasePlan", kPhasePlanFields};
constexpr RecordSpec kParseIssue{"struct ParseIssue", kParseIssueFields};
constexpr RecordSpec kSnapshot{"struct ProjectSnapshot", kSnapshotFields};

// Reads one value with `read` into `target`.
template <class T, class F>
Result<void> into(T& target, F read) {
  auto v = read();
  if (!v) return tl::unexpected(v.error());
  target = std::move(*v);
  return {};
}

template <class T, class F>
Result<void> optional_into(Reader& r, std::optional<T>& target, F read) {
  auto v = r.read_optional(read);
  if (!v) return tl::unexpected(v.error());
  target = std::move(*v);
  return {};
}

template <class T, class F>
Result<void> list_into(Reader& r, std::vector<T>& target, F read) {
  auto v = r.read_list(read);
  if (!v) return tl::unexpected(v.error());
  target = std::move(*v);
  return {};
}

template <class T>
void write_list(json::Writer& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
}

template <class T>
void write_optional(json::Writer& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

}  // namespace

// ---- writers --------------------------------------------------------------------------------------------------

void write_json(json::Writer& w, const MilestoneIdentity& v) {
  w.begin_object();
  w.key("index").unsigned_integer(v.index);
  w.key("name").string(v.name);
  w.end_object();
}

void write_json(json::Writer& w, const PhaseIdentity& v) {
  w.begin_object();
  w.key("number").string(v.number);
  w.key("name").string(v.name);
  w.end_object();
}

void write_json(json::Writer& w, const RoadmapPhase& v) {
  w.begin_object();
  w.key("number").string(v.number);
  w.key("name").string(v.name);
  w.key("completed").boolean(v.completed);
  w.key("milestoneName").string_or_null(v.milestone_name);
  w.key("completedPlanCount").unsigned_or_null(v.completed_plan_count);
  w.key("totalPlanCount").unsigned_or_null(v.total_plan_count);
  w.end_object();
}

void write_json(json::Writer& w, const PlanChecklistItem& v) {
  w.begin_object();
  w.key("label").string(v.label);
  w.key("completed").boolean(v.completed);
  w.end_object();
}

void write_json(json::Writer& w, const PlanItem& v) {
  w.begin_object();
  w.key("ord").unsigned_integer(v.ord);
  w.key("text").string(v.text);
  w.key("checked").boolean(v.checked);
  w.key("lineNo").unsigned_integer(v.line_no);
  w.end_object();
}

void write_json(json::Writer& w, const PhasePlan& v) {
  w.begin_object();
  w.key("phase");
  write_json(w, v.phase);
  w.key("plan").string(v.plan);
  w.key("planType").string(v.plan_type);
  w.key("planPath").string(v.plan_path);
  w.key("completed").boolean(v.completed);
  w.key("completedAt").integer_or_null(v.completed_at);
  w.key("checklist");
  write_list(w, v.checklist);
  w.key("items");
  write_list(w, v.items);
  w.end_object();
}

void write_json(json::Writer& w, const ParseIssue& v) {
  w.begin_object();
  w.key("filePath").string(v.file_path);
  w.key("kind").string(v.kind);
  w.key("message").string(v.message);
  w.end_object();
}

void write_json(json::Writer& w, const ProjectSnapshot& v) {
  w.begin_object();
  w.key("projectId").string(v.project_id);
  w.key("projectName").string(v.project_name);
  w.key("rootPath").string(v.root_path);
  w.key("planningPath").string(v.planning_path);
  w.key("currentMilestone");
  write_optional(w, v.current_milestone);
  w.key("currentPhase");
  write_optional(w, v.current_phase);
  w.key("milestoneProgressPct").unsigned_integer(v.milestone_progress_pct);
  w.key("roadmapPhases");
  write_list(w, v.roadmap_phases);
  w.key("phasePlans");
  write_list(w, v.phase_plans);
  w.key("stateExcerpt").string_or_null(v.state_excerpt);
  w.key("nextCommand").string(v.next_command);
  w.key("config");
  write_optional(w, v.config);
  w.key("parseIssues");
  write_list(w, v.parse_issues);
  w.end_object();
}

std::string serialize_snapshot(const ProjectSnapshot& snapshot) {
  json::Writer w;
  write_json(w, snapshot);
  return std::move(w).take();
}

std::string write_checklist_items_json(const std::vector<PlanChecklistItem>& items) {
  json::Writer w;
  write_list(w, items);
  return std::move(w).take();
}

std::string write_parse_issues_json(const std::vector<ParseIssue>& issues) {
  json::Writer w;
  write_list(w, issues);
  return std::move(w).take();
}

// ---- readers --------------------------------------------------------------------------------------------------

Result<MilestoneIdentity> read_milestone_identity(Reader& r) {
  MilestoneIdentity out;
  auto ok = r.read_record(kMilestone, [&](std::size_t i) -> Result<void> {
    if (i == 0) return into(out.index, [&] { return r.read_u64(); });
    return into(out.name, [&] { return r.read_string(); });
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<PhaseIdentity> read_phase_identity(Reader& r) {
  PhaseIdentity out;
  auto ok = r.read_record(kPhaseIdentity, [&](std::size_t i) -> Result<void> {
    return into(i == 0 ? out.number : out.name, [&] { return r.read_string(); });
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<RoadmapPhase> read_roadmap_phase(Reader& r) {
  RoadmapPhase out;
  auto ok = r.read_record(kRoadmapPhase, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return into(out.number, [&] { return r.read_string(); });
      case 1: return into(out.name, [&] { return r.read_string(); });
      case 2: return into(out.completed, [&] { return r.read_bool(); });
      case 3: return optional_into(r, out.milestone_name, [&] { return r.read_string(); });
      case 4: return optional_into(r, out.completed_plan_count, [&] { return r.read_u64(); });
      default: return optional_into(r, out.total_plan_count, [&] { return r.read_u64(); });
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<PlanChecklistItem> read_plan_checklist_item(Reader& r) {
  PlanChecklistItem out;
  auto ok = r.read_record(kChecklist, [&](std::size_t i) -> Result<void> {
    if (i == 0) return into(out.label, [&] { return r.read_string(); });
    return into(out.completed, [&] { return r.read_bool(); });
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<PlanItem> read_plan_item(Reader& r) {
  PlanItem out;
  auto ok = r.read_record(kPlanItem, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return into(out.ord, [&] { return r.read_u64(); });
      case 1: return into(out.text, [&] { return r.read_string(); });
      case 2: return into(out.checked, [&] { return r.read_bool(); });
      default: return into(out.line_no, [&] { return r.read_u64(); });
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<PhasePlan> read_phase_plan(Reader& r) {
  PhasePlan out;
  auto ok = r.read_record(kPhasePlan, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return into(out.phase, [&] { return read_phase_identity(r); });
      case 1: return into(out.plan, [&] { return r.read_string(); });
      case 2: return into(out.plan_type, [&] { return r.read_string(); });
      case 3: return into(out.plan_path, [&] { return r.read_string(); });
      case 4: return into(out.completed, [&] { return r.read_bool(); });
      case 5: return optional_into(r, out.completed_at, [&] { return r.read_i64(); });
      case 6: return list_into(r, out.checklist, [&] { return read_plan_checklist_item(r); });
      default: return list_into(r, out.items, [&] { return read_plan_item(r); });
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<ParseIssue> read_parse_issue(Reader& r) {
  ParseIssue out;
  auto ok = r.read_record(kParseIssue, [&](std::size_t i) -> Result<void> {
    std::string& target = i == 0 ? out.file_path : i == 1 ? out.kind : out.message;
    return into(target, [&] { return r.read_string(); });
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<ProjectSnapshot> read_project_snapshot(Reader& r) {
  ProjectSnapshot out;
  auto ok = r.read_record(kSnapshot, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return into(out.project_id, [&] { return r.read_string(); });
      case 1: return into(out.project_name, [&] { return r.read_string(); });
      case 2: return into(out.root_path, [&] { return r.read_string(); });
      case 3: return into(out.planning_path, [&] { return r.read_string(); });
      case 4: return optional_into(r, out.current_milestone, [&] { return read_milestone_identity(r); });
      case 5: return optional_into(r, out.current_phase, [&] { return read_phase_identity(r); });
      case 6: return into(out.milestone_progress_pct, [&] { return r.read_u8(); });
      case 7: return list_into(r, out.roadmap_phases, [&] { return read_roadmap_phase(r); });
      case 8: return list_into(r, out.phase_plans, [&] { return read_phase_plan(r); });
      case 9: return optional_into(r, out.state_excerpt, [&] { return r.read_string(); });
      case 10: return into(out.next_command, [&] { return r.read_string(); });
      case 11: return optional_into(r, out.config, [&] { return read_project_config(r); });
      default: return list_into(r, out.parse_issues, [&] { return read_parse_issue(r); });
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<ProjectSnapshot> deserialize_snapshot(std::string_view text) {
  Reader r(text);
  auto snapshot = read_project_snapshot(r);
  if (!snapshot) return snapshot;
  if (auto end = r.expect_end(); !end) return tl::unexpected(end.error());
  return snapshot;
}

Result<std::vector<PlanChecklistItem>> read_checklist_items_json(std::string_view text) {
  Reader r(text);
  auto items = r.read_list([&] { return read_plan_checklist_item(r); });
  if (!items) return items;
  if (auto end = r.expect_end(); !end) return tl::unexpected(end.error());
  return items;
}

}  // namespace vesk::parser
