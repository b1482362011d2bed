// Reading one `.planning` folder: every planning file handed to its parser, one plan record per plan file
// under `phases`, and every read or parse problem turned into a ParseIssue. Nothing here fails: an unusable
// file is treated as absent and leaves an issue (a missing optional file leaves nothing). Nothing inside the
// folder is read through a link, nor anything but regular files and folders.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/milestones.h"
#include "parser/plan.h"
#include "parser/records.h"
#include "parser/roadmap.h"
#include "parser/state.h"

namespace vesk::scan {

// Planning files larger than this are not read (an "io" issue names them).
inline constexpr std::size_t kMaxPlanningFileBytes = std::size_t{16} << 20;
// The issue of a STATE.md whose next command was refused: its kind, and its message before the command used.
inline constexpr std::string_view kNextCommandIssueKind = "nextCommand";
inline constexpr std::string_view kRefusedNextCommandMessage =
    "the next command is not a plain slash command and is not offered; using ";

// One plan file as read: the parser's result with plan_path, completed and completed_at filled in, and its phase
// taken from its folder's name when the front matter names none.
using PlanRecord = parser::plan::ParsedPlan;

// What the reading hands to the snapshot assembly; each part is absent when its file was missing or unusable.
struct PlanningFolder {
  std::optional<parser::roadmap::ParsedRoadmap> roadmap;
  std::optional<std::vector<parser::MilestoneIdentity>> milestone_list;  // MILESTONES.md
  std::optional<parser::state::ParsedState> state;
  std::optional<std::string> state_excerpt;
  std::optional<parser::ProjectConfig> config;
  std::vector<PlanRecord> plan_records;        // walk order
  std::vector<parser::PhasePlan> phase_plans;  // the records with a phase, same order
  std::vector<parser::ParseIssue> issues;      // in the order they were met
};

// Reads ROADMAP.md, MILESTONES.md, STATE.md, config.json and the phases tree of `planning_path`. Blocking.
PlanningFolder read_planning_folder(const std::filesystem::path& planning_path);

// The whole file, or none: a missing file adds nothing, any other failure adds an "io" issue.
std::optional<std::string> read_planning_file(const std::filesystem::path& path,
                                              std::vector<parser::ParseIssue>& issues);

// Walks `folder` depth first in listing order, appending a record per readable, parsable plan file
// ("PLAN.md" or a name ending in "-PLAN.md"); a plan is complete when its summary exists beside it.
void collect_phase_plans(const std::filesystem::path& folder, std::vector<parser::ParseIssue>& issues,
                         std::vector<PlanRecord>& records);

// "PLAN.md" → "SUMMARY.md"; otherwise every "-PLAN.md" replaced by "-SUMMARY.md".
std::string summary_name_for(std::string_view plan_name);

// The PhasePlan of every record with a phase (phase name empty, missing texts empty).
std::vector<parser::PhasePlan> phase_plans_from_records(const std::vector<PlanRecord>& records);

}  // namespace vesk::scan
