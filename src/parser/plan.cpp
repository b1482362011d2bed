// Plan files. The front matter's YAML gives typed values, but YAML turns "plan: 01" into the integer 1, so each
// field is reconciled with its raw "key:" line; checkbox items are found by a line scan of the whole file (not
// by the markdown parser) so that their line numbers are the file's own.
#include "parser/plan.h"

#include "parser/frontmatter.h"
#include "parser/text.h"

namespace vesk::parser::plan {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The block text of a front matter the YAML reader rejected: after a leading "---" (and one "\n"), up to the
// first "\n---".
std::string fallback_block(std::string_view text) {
  if (!starts_with(text, "---")) return {};
  std::string_view rest = text.substr(3);
  if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  const std::size_t end = rest.find("\n---");
  return end == std::string_view::npos ? std::string() : std::string(rest.substr(0, end));
}

bool is_leading_zero_form_of(std::string_view raw, std::string_view parsed) {
  if (raw.size() < 2 || raw.front() != '0') return false;
  std::uint64_t value = 0;
  for (char c : raw) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return std::to_string(value) == parsed;
}

// The text between `<tag>` and the next `</tag>` inside `block`, trimmed; nullopt without both.
std::optional<std::string_view> element_text(std::string_view block, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = block.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = block.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return trim(block.substr(start + open.size(), end - start - open.size()));
}

}  // namespace

std::optional<std::string> frontmatter_field(const std::optional<std::string>& parsed, std::string_view block,
                                             std::string_view key) {
  std::optional<std::string> raw;
  LineReader reader(block);
  for (std::string_view line; reader.next(line);) {
    if (!starts_with(line, key) || line.substr(key.size(), 1) != ":") continue;
    std::string_view value = trim(line.substr(key.size() + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    if (value.empty()) continue;
    raw = std::string(value);
    break;
  }
  if (!parsed) return raw;
  if (!raw) return parsed;
  return is_leading_zero_form_of(*raw, *parsed) ? raw : parsed;
}

std::vector<PlanItem> parse_checkbox_items(std::string_view text) {
  std::vector<PlanItem> items;
  std::uint64_t line_no = 0;
  LineReader reader(text);
  for (std::string_view line; reader.next(line);) {
    ++line_no;
    line = trim_start(line);
    if (line.size() < 6 || !starts_with(line, "- [")) continue;
    const char mark = line[3];
    if ((mark != ' ' && mark != 'x' && mark != 'X') || line.substr(4, 2) != "] ") continue;
    const std::string_view item_text = trim(line.substr(6));
    if (item_text.empty()) continue;
    items.push_back(PlanItem{items.size(), std::string(item_text), mark != ' ', line_no});
  }
  return items;
}

std::vector<PlanTask> parse_tasks(std::string_view text) {
  std::vector<PlanTask> tasks;
  std::size_t pos = 0;
  while ((pos = text.find("<task", pos)) != std::string_view::npos) {
    const std::size_t after = pos + 5;
    if (after >= text.size() || !(text[after] == '>' || text[after] == ' ' || text[after] == '\t' ||
                                  text[after] == '\n' || text[after] == '\r')) {
      pos = after;
      continue;
    }
    const std::size_t open_end = text.find('>', after);
    if (open_end == std::string_view::npos) break;
    const std::size_t close = text.find("</task>", open_end + 1);
    const std::size_t block_end = close == std::string_view::npos ? text.size() : close;
    const std::string_view block = text.substr(open_end + 1, block_end - open_end - 1);
    PlanTask task;
    if (auto name = element_text(block, "name")) task.name = std::string(*name);
    if (auto done = element_text(block, "done"); done && !done->empty()) task.done = std::string(*done);
    tasks.push_back(std::move(task));
    if (close == std::string_view::npos) break;
    pos = close + 7;
  }
  return tasks;
}

ParseResult<ParsedPlan> parse_plan(std::string_view bytes) {
  auto text = validate_utf8(bytes);
  if (!text) return parse_fail(text.error());

  PlanFrontmatter fields;
  std::string block;
  if (auto doc = parse_frontmatter<PlanFrontmatter>(*text)) {
    fields = doc->data.value_or(PlanFrontmatter{});
    block = std::move(doc->block);
  } else {
    // An unreadable front matter does not fail a plan: its fields come from the raw lines alone.
    block = fallback_block(*text);
  }

  ParsedPlan plan;
  plan.phase = frontmatter_field(fields.phase, block, "phase");
  plan.plan = frontmatter_field(fields.plan, block, "plan");
  plan.plan_type = frontmatter_field(fields.type, block, "type");
  plan.tasks = parse_tasks(*text);
  plan.items = parse_checkbox_items(*text);
  plan.checklist.reserve(plan.items.size());
  for (const PlanItem& item : plan.items) plan.checklist.push_back({item.text, item.checked});
  return plan;
}

}  // namespace vesk::parser::plan
