// Project configuration JSON. Every member of these records may be missing in both forms (object and array),
// which the reader expresses as Presence::Defaulted: absent stays absent, and an array may stop early.
#include "parser/project_config.h"

#include <utility>

namespace vesk::parser {

namespace {

using json::FieldSpec;
using json::Presence;
using json::Reader;
using json::RecordSpec;

constexpr auto D = Presence::Defaulted;

constexpr FieldSpec kWorkflowFields[] = {{"research", D},
                                         {"planCheck", D},
                                         {"verifier", D},
                                         {"autoAdvance", D, "auto_advance"},
                                         {"useWorktrees", D, "use_worktrees"}};
constexpr FieldSpec kGitFields[] = {{"branchingStrategy", D, "branching_strategy"},
                                    {"phaseBranchTemplate", D, "phase_branch_template"},
                                    {"milestoneBranchTemplate", D, "milestone_branch_template"},
                                    {"quickBranchTemplate", D, "quick_branch_template"}};
constexpr FieldSpec kHooksFields[] = {{"contextWarnings", D, "context_warnings"},
                                      {"workflowGuard", D, "workflow_guard"}};
constexpr FieldSpec kConfigInputFields[] = {{"workflow", D},         {"git", D},         {"hooks", D},
                                            {"research_enabled", D}, {"commit_docs", D}, {"parallelization", D}};
constexpr FieldSpec kProjectConfigFields[] = {{"workflow", D},        {"git", D},        {"hooks", D},
                                              {"researchEnabled", D}, {"commitDocs", D}, {"parallelization", D}};

constexpr RecordSpec kWorkflow{"struct WorkflowConfig", kWorkflowFields};
constexpr RecordSpec kGit{"struct GitConfig", kGitFields};
constexpr RecordSpec kHooks{"struct HooksConfig", kHooksFields};
constexpr RecordSpec kConfigInput{"struct ConfigInput", kConfigInputFields};
constexpr RecordSpec kProjectConfig{"struct ProjectConfig", kProjectConfigFields};

// Reads an optional value into `target` with `read` (null gives none).
template <class T, class F>
Result<void> optional_into(Reader& r, std::optional<T>& target, F read) {
  auto v = r.read_optional(read);
  if (!v) return tl::unexpected(v.error());
  target = std::move(*v);
  return {};
}

Result<void> optional_bool(Reader& r, std::optional<bool>& target) {
  return optional_into(r, target, [&] { return r.read_bool(); });
}

Result<void> optional_text(Reader& r, std::optional<std::string>& target) {
  return optional_into(r, target, [&] { return r.read_string(); });
}

// The six top-level members shared by ConfigInput and ProjectConfig (they differ in two key spellings only).
template <class Record>
Result<Record> read_top_level(Reader& r, const RecordSpec& spec) {
  Record out;
  auto ok = r.read_record(spec, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return optional_into(r, out.workflow, [&] { return read_workflow_config(r); });
      case 1: return optional_into(r, out.git, [&] { return read_git_config(r); });
      case 2: return optional_into(r, out.hooks, [&] { return read_hooks_config(r); });
      case 3: return optional_bool(r, out.research_enabled);
      case 4: return optional_bool(r, out.commit_docs);
      default: return optional_bool(r, out.parallelization);
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

}  // namespace

Result<WorkflowConfig> read_workflow_config(Reader& r) {
  WorkflowConfig out;
  auto ok = r.read_record(kWorkflow, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return optional_bool(r, out.research);
      case 1: return optional_bool(r, out.plan_check);
      case 2: return optional_bool(r, out.verifier);
      case 3: return optional_bool(r, out.auto_advance);
      default: return optional_bool(r, out.use_worktrees);
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<GitConfig> read_git_config(Reader& r) {
  GitConfig out;
  auto ok = r.read_record(kGit, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return optional_text(r, out.branching_strategy);
      case 1: return optional_text(r, out.phase_branch_template);
      case 2: return optional_text(r, out.milestone_branch_template);
      default: return optional_text(r, out.quick_branch_template);
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<HooksConfig> read_hooks_config(Reader& r) {
  HooksConfig out;
  auto ok = r.read_record(kHooks, [&](std::size_t i) -> Result<void> {
    return i == 0 ? optional_bool(r, out.context_warnings) : optional_bool(r, out.workflow_guard);
  });
  if (!ok) return tl::unexpected(ok.error());
  return out;
}

Result<ConfigInput> read_config_input(Reader& r) {
  return read_top_level<ConfigInput>(r, kConfigInput);
}

Result<ProjectConfig> read_project_config(Reader& r) {
  return read_top_level<ProjectConfig>(r, kProjectConfig);
}

Result<ConfigInput> deserialize_config_input(std::string_view bytes) {
  Reader r(bytes);
  auto config = read_config_input(r);
  if (!config) return config;
  if (auto end = r.expect_end(); !end) return tl::unexpected(end.error());
  return config;
}

void write_json(json::Writer& w, const WorkflowConfig& c) {
  w.begin_object();
  w.key("research").boolean_or_null(c.research);
  w.key("planCheck").boolean_or_null(c.plan_check);
  w.key("verifier").boolean_or_null(c.verifier);
  w.key("autoAdvance").boolean_or_null(c.auto_advance);
  w.key("useWorktrees").boolean_or_null(c.use_worktrees);
  w.end_object();
}

void write_json(json::Writer& w, const GitConfig& c) {
  w.begin_object();
  w.key("branchingStrategy").string_or_null(c.branching_strategy);
  w.key("phaseBranchTemplate").string_or_null(c.phase_branch_template);
  w.key("milestoneBranchTemplate").string_or_null(c.milestone_branch_template);
  w.key("quickBranchTemplate").string_or_null(c.quick_branch_template);
  w.end_object();
}

void write_json(json::Writer& w, const HooksConfig& c) {
  w.begin_object();
  w.key("contextWarnings").boolean_or_null(c.context_warnings);
  w.key("workflowGuard").boolean_or_null(c.workflow_guard);
  w.end_object();
}

void write_json(json::Writer& w, const ProjectConfig& c) {
  w.begin_object();
  w.key("workflow");
  if (c.workflow) {
    write_json(w, *c.workflow);
  } else {
    w.null();
  }
  w.key("git");
  if (c.git) {
    write_json(w, *c.git);
  } else {
    w.null();
  }
  w.key("hooks");
  if (c.hooks) {
    write_json(w, *c.hooks);
  } else {
    w.null();
  }
  w.key("researchEnabled").boolean_or_null(c.research_enabled);
  w.key("commitDocs").boolean_or_null(c.commit_docs);
  w.key("parallelization").boolean_or_null(c.parallelization);
  w.end_object();
}

}  // namespace vesk::parser
