// Plan files (phases/**/*-PLAN.md): phase, plan and type from the front matter (with the leading zeros YAML
// typing loses restored from the raw lines), the `<task>` blocks, and every checkbox item with its line number.
// A front matter that does not read never fails a plan: its fields then come from the raw lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser_error.h"
#include "parser/records.h"
#include "parser/yaml_value.h"

namespace vesk::parser::plan {

// One `<task …>` block: the text of its `<name>` element and of its `<done>` element (absent when the block has
// none or it is empty), both trimmed.
struct PlanTask {
  std::string name;
  std::optional<std::string> done;
  friend bool operator==(const PlanTask&, const PlanTask&) = default;
};

struct ParsedPlan {
  std::optional<std::string> phase;
  std::optional<std::string> plan;
  std::optional<std::string> plan_type;
  std::vector<PlanTask> tasks;
  std::vector<PlanChecklistItem> checklist;  // one per item, in item order
  std::vector<PlanItem> items;
  // Left absent/false by the parser; the scanner fills them from the path and the summary file.
  std::optional<std::string> plan_path;
  bool completed = false;
  std::optional<std::int64_t> completed_at;
  friend bool operator==(const ParsedPlan&, const ParsedPlan&) = default;
};

// Errors: ParserError::InvalidUtf8 only.
ParseResult<ParsedPlan> parse_plan(std::string_view bytes);

// Reconciles the parsed front-matter text of `key` with the raw `key:` line of `block`.
std::optional<std::string> frontmatter_field(const std::optional<std::string>& parsed, std::string_view block,
                                             std::string_view key);

// The "- [ ] text" / "- [x] text" lines of the whole file (front matter and code blocks included).
std::vector<PlanItem> parse_checkbox_items(std::string_view text);

// The `<task>` blocks of the file, in order.
std::vector<PlanTask> parse_tasks(std::string_view text);

}  // namespace vesk::parser::plan
