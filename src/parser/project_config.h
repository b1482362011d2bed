// config.json and the `config` member of the stored snapshot: one field table per record, shared by both places
// so a nested record accepts the same keys in each (its camelCase key or the snake_case second spelling). Only
// the top level differs: config.json says research_enabled/commit_docs, the snapshot researchEnabled/commitDocs.
// Every member is optional and may be missing in both forms (object and array: Presence::Defaulted); absent and
// present-but-empty nested records stay distinct through write and read.
#pragma once

#include <string_view>

#include "core/app_error.h"
#include "core/json_fields.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "parser/records.h"

namespace vesk::parser {

constexpr auto json_table(json::Of<WorkflowConfig>) {
  using W = WorkflowConfig;
  constexpr auto D = json::Presence::Defaulted;
  return json::record<W>("WorkflowConfig", json::field("research", &W::research, D),
                         json::field("planCheck", &W::plan_check, D), json::field("verifier", &W::verifier, D),
                         json::field("autoAdvance", &W::auto_advance, D, "auto_advance"),
                         json::field("useWorktrees", &W::use_worktrees, D, "use_worktrees"));
}

constexpr auto json_table(json::Of<GitConfig>) {
  using G = GitConfig;
  constexpr auto D = json::Presence::Defaulted;
  return json::record<G>(
      "GitConfig", json::field("branchingStrategy", &G::branching_strategy, D, "branching_strategy"),
      json::field("phaseBranchTemplate", &G::phase_branch_template, D, "phase_branch_template"),
      json::field("milestoneBranchTemplate", &G::milestone_branch_template, D, "milestone_branch_template"),
      json::field("quickBranchTemplate", &G::quick_branch_template, D, "quick_branch_template"));
}

constexpr auto json_table(json::Of<HooksConfig>) {
  using H = HooksConfig;
  constexpr auto D = json::Presence::Defaulted;
  return json::record<H>("HooksConfig", json::field("contextWarnings", &H::context_warnings, D, "context_warnings"),
                         json::field("workflowGuard", &H::workflow_guard, D, "workflow_guard"));
}

// The six top-level members; `research_key` and `commit_key` are the two spellings that differ between records.
template <class T, std::size_t N>
constexpr auto top_level_table(const char (&name)[N], std::string_view research_key, std::string_view commit_key) {
  constexpr auto D = json::Presence::Defaulted;
  return json::record<T>(name, json::field("workflow", &T::workflow, D), json::field("git", &T::git, D),
                         json::field("hooks", &T::hooks, D), json::field(research_key, &T::research_enabled, D),
                         json::field(commit_key, &T::commit_docs, D),
                         json::field("parallelization", &T::parallelization, D));
}

constexpr auto json_table(json::Of<ConfigInput>) {
  return top_level_table<ConfigInput>("ConfigInput", "research_enabled", "commit_docs");
}

constexpr auto json_table(json::Of<ProjectConfig>) {
  return top_level_table<ProjectConfig>("ProjectConfig", "researchEnabled", "commitDocs");
}

// The whole of config.json (bytes, not checked as UTF-8 beforehand). Errors: AppError::store with the reader's
// display text ("duplicate field `git` at line 1 column 15"); the scanner turns it into a "json" ParseIssue.
Result<ConfigInput> deserialize_config_input(std::string_view bytes);

// Stored form: every member under its first spelling, absent as null, nested records as objects.
void write_json(json::Writer& w, const ProjectConfig& config);
// One stored config at the reader's position (object or array form; null is the caller's business).
Result<ProjectConfig> read_project_config(json::Reader& r);

}  // namespace vesk::parser
