// The records of a parsed `.planning` folder: ProjectSnapshot and everything it holds. Plain values that own
// their texts; the stored JSON form of each lives in snapshot_json / project_config, the parsers fill them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::parser {

struct MilestoneIdentity {
  std::uint64_t index = 0;  // 1-based position in the milestone list
  std::string name;
  friend bool operator==(const MilestoneIdentity&, const MilestoneIdentity&) = default;
};

struct PhaseIdentity {
  std::string number;  // as written: may hold dots, letters and leading zeros
  std::string name;
  friend bool operator==(const PhaseIdentity&, const PhaseIdentity&) = default;
};

struct RoadmapPhase {
  std::string number;
  std::string name;
  bool completed = false;
  std::optional<std::string> milestone_name;
  std::optional<std::uint64_t> completed_plan_count;
  std::optional<std::uint64_t> total_plan_count;
  friend bool operator==(const RoadmapPhase&, const RoadmapPhase&) = default;
};

struct PlanChecklistItem {
  std::string label;
  bool completed = false;
  friend bool operator==(const PlanChecklistItem&, const PlanChecklistItem&) = default;
};

struct PlanItem {
  std::uint64_t ord = 0;  // 0-based among the file's checkbox items
  std::string text;
  bool checked = false;
  std::uint64_t line_no = 0;  // 1-based, front-matter lines included
  friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

struct PhasePlan {
  PhaseIdentity phase;
  std::string plan;
  std::string plan_type;
  std::string plan_path;
  bool completed = false;
  std::optional<std::int64_t> completed_at;  // milliseconds since the Unix epoch
  std::vector<PlanChecklistItem> checklist;
  std::vector<PlanItem> items;
  friend bool operator==(const PhasePlan&, const PhasePlan&) = default;
};

struct ParseIssue {
  std::string file_path;
  std::string kind;  // "invalidUtf8", "frontmatter", "json", "io"
  std::string message;
  friend bool operator==(const ParseIssue&, const ParseIssue&) = default;
};

struct WorkflowConfig {
  std::optional<bool> research;
  std::optional<bool> plan_check;
  std::optional<bool> verifier;
  std::optional<bool> auto_advance;
  std::optional<bool> use_worktrees;
  friend bool operator==(const WorkflowConfig&, const WorkflowConfig&) = default;
};

struct GitConfig {
  std::optional<std::string> branching_strategy;
  std::optional<std::string> phase_branch_template;
  std::optional<std::string> milestone_branch_template;
  std::optional<std::string> quick_branch_template;
  friend bool operator==(const GitConfig&, const GitConfig&) = default;
};

struct HooksConfig {
  std::optional<bool> context_warnings;
  std::optional<bool> workflow_guard;
  friend bool operator==(const HooksConfig&, const HooksConfig&) = default;
};

// The record `config.json` is read into (its keys research_enabled, commit_docs).
struct ConfigInput {
  std::optional<WorkflowConfig> workflow;
  std::optional<GitConfig> git;
  std::optional<HooksConfig> hooks;
  std::optional<bool> research_enabled;
  std::optional<bool> commit_docs;
  std::optional<bool> parallelization;
  friend bool operator==(const ConfigInput&, const ConfigInput&) = default;
};

// The configuration a snapshot carries (keys researchEnabled, commitDocs).
struct ProjectConfig {
  std::optional<WorkflowConfig> workflow;
  std::optional<GitConfig> git;
  std::optional<HooksConfig> hooks;
  std::optional<bool> research_enabled;
  std::optional<bool> commit_docs;
  std::optional<bool> parallelization;

  static ProjectConfig from_input(ConfigInput input) {
    return {std::move(input.workflow), std::move(input.git), std::move(input.hooks),
            input.research_enabled,    input.commit_docs,    input.parallelization};
  }
  friend bool operator==(const ProjectConfig&, const ProjectConfig&) = default;
};

struct ProjectSnapshot {
  std::string project_id;
  std::string project_name;
  std::string root_path;
  std::string planning_path;
  std::optional<MilestoneIdentity> current_milestone;
  std::optional<PhaseIdentity> current_phase;
  std::uint8_t milestone_progress_pct = 0;
  std::vector<RoadmapPhase> roadmap_phases;
  std::vector<PhasePlan> phase_plans;
  std::optional<std::string> state_excerpt;
  std::string next_command;
  std::optional<ProjectConfig> config;
  std::vector<ParseIssue> parse_issues;
  friend bool operator==(const ProjectSnapshot&, const ProjectSnapshot&) = default;
};

}  // namespace vesk::parser
