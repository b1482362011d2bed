// ROADMAP.md: markdown flattened to lines (the MILESTONES.md rules read the same lines), then its phases. Heading
// phase lines form the result and take their completion from the checkbox line of the same phase key; only a
// roadmap without phase headings lists its checkbox lines as phases. The progress figure always counts every
// checkbox phase line, listed or not.
#include "parser/roadmap.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>

#include "parser/frontmatter.h"
#include "parser/markdown_guard.h"
#include "parser/milestones.h"
#include "parser/normalize.h"
#include "parser/text.h"

namespace vesk::parser::roadmap {

// ---- flattening markdown to lines -----------------------------------------------------------------------------
// Markdown flattening with cmark-gfm: the document tree is walked in order and each node's start and end append
// the marks the line rules expect ("# ", "- ", "[x] ", line feeds) while text, code and raw HTML append as
// delivered. A leading "---"/"+++" metadata block is recognised here (cmark has none) and kept as plain lines.
// The text is parsed in pieces with the guards of markdown_guard.h, so no input costs more than linear time
// and one piece's tree of memory; planning files are one piece, read exactly.

namespace {

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

// Collects rendered text and hands each finished line, trimmed and non-empty, to the sink.
class LineSink {
 public:
  explicit LineSink(const std::function<void(std::string_view)>& sink) : sink_(sink) {}

  std::string& buffer() { return buffer_; }

  // Emits every complete line and keeps the unfinished tail, so the buffer stays the size of one piece.
  void flush_complete() {
    const std::size_t last = buffer_.rfind('\n');
    if (last == std::string::npos) return;
    emit(std::string_view(buffer_).substr(0, last + 1));
    buffer_.erase(0, last + 1);
  }
  void finish() {
    emit(buffer_);
    buffer_.clear();
  }

 private:
  void emit(std::string_view text) {
    LineReader reader(text);
    for (std::string_view piece; reader.next(piece);) {
      const std::string_view line = trim(piece);
      if (!line.empty()) sink_(line);
    }
  }

  const std::function<void(std::string_view)>& sink_;
  std::string buffer_;
};

// A metadata block at the very start: "---" (closed by "---" or "...") or "+++" (closed by "+++"), whose
// second line is not blank. Gives the block's inner lines (each ended by "\n") and the rest of the document.
bool split_metadata_block(std::string_view text, std::string& inner, std::string_view& rest) {
  LineReader reader(text);
  std::string_view line;
  if (!reader.next(line)) return false;
  const std::string_view open = trim_end(line);
  if (open != "---" && open != "+++") return false;
  std::string collected;
  bool first = true;
  while (reader.next(line)) {
    const std::string_view bare = trim_end(line);
    if (first && trim(line).empty()) return false;
    const bool closes = open == "+++" ? bare == "+++" : (bare == "---" || bare == "...");
    if (closes && !first) {
      inner = std::move(collected);
      rest = text.substr(reader.offset());
      return true;
    }
    first = false;
    collected.append(line);
    collected.push_back('\n');
  }
  return false;
}

void line_feed_unless_fresh(std::string& buffer) {
  if (!buffer.empty() && buffer.back() != '\n') buffer.push_back('\n');
}

// "# Title {#id .class}": the attribute block is not part of the heading's text.
void strip_heading_attributes(std::string& buffer, std::size_t heading_start) {
  std::string_view heading(buffer);
  heading.remove_prefix(heading_start);
  const std::size_t end = heading.find_last_not_of(" \t");
  if (end == std::string_view::npos || heading[end] != '}') return;
  const std::size_t open = heading.rfind('{', end);
  if (open == std::string_view::npos || heading.substr(open + 1, end - open - 1).find('}') != std::string_view::npos)
    return;
  std::size_t cut = open;
  while (cut > 0 && (heading[cut - 1] == ' ' || heading[cut - 1] == '\t')) --cut;
  buffer.resize(heading_start + cut);
}

void attach(cmark_parser* parser, const char* name) {
  if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
    cmark_parser_attach_syntax_extension(parser, ext);
}

void render(std::string_view markdown, bool tables, std::string& buffer) {
  // The library registers its extensions in a global list without a lock; a static's initialisation runs once
  // even when the scanner and the watcher parse on two threads at the same time.
  static const bool registered = (cmark_gfm_core_extensions_ensure_registered(), true);
  (void)registered;
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES));
  if (!parser) return;
  attach(parser.get(), "strikethrough");
  attach(parser.get(), "tasklist");
  if (tables) attach(parser.get(), "table");
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));
  if (!root) return;
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(root.get()));
  std::vector<std::size_t> heading_starts;
  for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const bool enter = ev == CMARK_EVENT_ENTER;
    const char* literal = nullptr;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HEADING:
        if (enter) {
          line_feed_unless_fresh(buffer);
          buffer += "# ";
          heading_starts.push_back(buffer.size());
        } else {
          if (!heading_starts.empty()) {
            strip_heading_attributes(buffer, heading_starts.back());
            heading_starts.pop_back();
          }
          buffer.push_back('\n');
        }
        break;
      case CMARK_NODE_ITEM:
        if (enter) {
          line_feed_unless_fresh(buffer);
          buffer += "- ";
          if (std::strcmp(cmark_node_get_type_string(node), "tasklist") == 0)
            buffer += cmark_gfm_extensions_get_tasklist_item_checked(node) ? "[x] " : "[ ] ";
        } else {
          buffer.push_back('\n');
        }
        break;
      case CMARK_NODE_PARAGRAPH:
        if (!enter) buffer.push_back('\n');
        break;
      case CMARK_NODE_HTML_BLOCK:
        literal = cmark_node_get_literal(node);
        if (literal) buffer += literal;
        buffer.push_back('\n');
        break;
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_INLINE:
        literal = cmark_node_get_literal(node);
        if (literal) buffer += literal;
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK: buffer.push_back('\n'); break;
      default: break;
    }
  }
}

}  // namespace

std::vector<std::string> collect_lines(std::string_view rendered) {
  std::vector<std::string> lines;
  LineReader reader(rendered);
  for (std::string_view piece; reader.next(piece);) {
    const std::string_view trimmed = trim(piece);
    if (!trimmed.empty()) lines.emplace_back(trimmed);
  }
  return lines;
}

void for_each_markdown_line(std::string_view text, const std::function<void(std::string_view)>& sink) {
  std::string body;
  std::string_view markdown = text;
  if (auto doc = parse_frontmatter<YamlValue>(text)) {
    body = std::move(doc->body);
    markdown = body;
  }
  LineSink lines(sink);
  std::string metadata;
  std::string_view rest;
  if (split_metadata_block(markdown, metadata, rest)) {
    lines.buffer() = std::move(metadata);
    markdown = rest;
  }
  std::string defused;
  TableBudget tables;
  for (std::size_t pos = 0; pos < markdown.size();) {
    const std::size_t end = next_piece_end(markdown, pos);
    defused.clear();
    const std::string_view piece = defuse_nesting(markdown.substr(pos, end - pos), defused);
    render(piece, tables.admit(piece), lines.buffer());
    lines.flush_complete();
    pos = end;
  }
  lines.finish();
}

std::vector<std::string> markdown_lines(std::string_view text) {
  std::vector<std::string> lines;
  for_each_markdown_line(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// ---- phases, plan counts and progress -------------------------------------------------------------------------

namespace {

constexpr std::string_view kEmDash = "\xE2\x80\x94";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_number_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

std::string_view cut_before(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The milestone a pass-1 line opens: a "<summary>" line or a heading that is not the roadmap's title.
std::optional<std::string> milestone_candidate(std::string_view line) {
  std::string_view candidate;
  if (starts_with(line, "<summary>")) {
    candidate = line.substr(9);
  } else if (starts_with(line, "# ")) {
    const std::string heading = ascii_lower(trim(line.substr(2)));
    if (heading == "roadmap" || starts_with(heading, "roadmap ")) return std::nullopt;
    candidate = line.substr(2);
  } else {
    return std::nullopt;
  }
  candidate = trim(strip_status_emoji(candidate));
  candidate = trim(cut_before(cut_before(candidate, " (Phases"), kEmDash));
  if (candidate.empty()) return std::nullopt;
  return std::string(candidate);
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void apply_plan_count(RoadmapPhase& phase, const std::map<std::string, PlanCount>& plan_counts,
                      const std::string& key) {
  auto it = plan_counts.find(key);
  if (it == plan_counts.end()) return;
  if (it->second.kind == PlanCount::Kind::Progress) {
    phase.completed_plan_count = it->second.done;
    phase.total_plan_count = it->second.total;
  } else {
    phase.total_plan_count = it->second.total;
    if (phase.completed) phase.completed_plan_count = it->second.total;
  }
}

// A heading phase takes its completion from the checkbox lines and its plan counts from the count lines.
void complete_heading(RoadmapPhase& phase, const std::string& key, const std::map<std::string, bool>& completion,
                      const std::map<std::string, PlanCount>& plan_counts) {
  auto done = completion.find(key);
  phase.completed = done != completion.end() && done->second;
  apply_plan_count(phase, plan_counts, key);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_phase_title(std::string_view text) {
  if (!starts_with(text, "Phase ") || text.size() <= 6) return std::nullopt;
  std::string_view rest = text.substr(6);
  std::size_t len = 0;
  bool has_digit = false;
  for (; len < rest.size() && is_number_char(rest[len]); ++len)
    has_digit = has_digit || (rest[len] >= '0' && rest[len] <= '9');
  // A number without any digit is a word: "**Phase Numbering:**" and "## Phase Details" in every roadmap of
  // the workflow's template would otherwise list as phases "Numbering" and "Details".
  if (len == 0 || !has_digit) return std::nullopt;
  std::string number(rest.substr(0, len));
  std::string_view after = trim_start(rest.substr(len));
  if (after.empty() || after.front() != ':') return std::pair{std::move(number), std::string()};
  std::string name(trim(after.substr(1)));
  for (std::size_t at; (at = name.find("(INSERTED)")) != std::string::npos;) name.erase(at, 10);
  std::string_view cut = cut_before(cut_before(name, "**"), " - ");
  return std::pair{std::move(number), std::string(trim(cut))};
}

std::optional<RoadmapPhase> parse_phase_heading_line(std::string_view line) {
  line = trim_start(line);
  while (!line.empty() && line.front() == '#') line.remove_prefix(1);
  auto title = parse_phase_title(trim(line));
  if (!title) return std::nullopt;
  RoadmapPhase phase;
  phase.number = std::move(title->first);
  phase.name = std::move(title->second);
  return phase;
}

std::optional<RoadmapPhase> parse_phase_checkbox_line(std::string_view line) {
  line = trim_start(line);
  if (!starts_with(line, "- [")) return std::nullopt;
  line.remove_prefix(3);
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view mark = trim(line.substr(0, close));
  std::string_view title = trim(line.substr(close + 1));
  while (!title.empty() && title.front() == '*') title.remove_prefix(1);
  while (!title.empty() && title.back() == '*') title.remove_suffix(1);
  auto parsed = parse_phase_title(trim(title));
  if (!parsed) return std::nullopt;
  RoadmapPhase phase;
  phase.number = std::move(parsed->first);
  phase.name = std::move(parsed->second);
  phase.completed = mark == "x" || mark == "X";
  return phase;
}

std::optional<PlanCount> parse_plan_count(std::string_view line) {
  if (ascii_lower(line).find("plan") == std::string::npos) return std::nullopt;
  if (const std::size_t slash = line.find('/'); slash != std::string_view::npos) {
    std::size_t begin = slash;
    while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
    std::size_t end = slash + 1;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    auto done = parse_u64(line.substr(begin, slash - begin));
    auto total = parse_u64(line.substr(slash + 1, end - slash - 1));
    if (done && total) return PlanCount{PlanCount::Kind::Progress, *done, *total};
  }
  const std::vector<std::uint64_t> runs = digit_runs(line);
  if (runs.empty()) return std::nullopt;
  return PlanCount{PlanCount::Kind::Total, 0, runs.front()};
}

std::vector<RoadmapPhase> collect_phase_headings(const std::vector<std::string>& lines,
                                                 const std::map<std::string, bool>& completion,
                                                 const std::map<std::string, PlanCount>& plan_counts) {
  std::vector<RoadmapPhase> phases;
  for (const std::string& line : lines) {
    auto phase = parse_phase_heading_line(line);
    if (!phase) continue;
    complete_heading(*phase, normalize_phase_number(phase->number), completion, plan_counts);
    phases.push_back(std::move(*phase));
  }
  return phases;
}

namespace {

// Both passes over the flattened lines run side by side in one sweep: each is a left-to-right state machine,
// and the heading phases wait for the completion and plan-count maps until the sweep is over.
class RoadmapReader {
 public:
  void line(std::string_view line) {
    if (auto name = parse_roadmap_milestone_line(line, in_milestone_section_))
      result_.milestones.push_back({result_.milestones.size() + 1, *name});
    checkbox_pass(line);
    plan_count_pass(line);
  }

  ParsedRoadmap finish() && {
    if (result_.milestones.empty()) result_.milestones.push_back({1, "Milestone"});
    std::map<std::string, bool> completion;
    for (const RoadmapPhase& phase : checkbox_phases_)
      completion[normalize_phase_number(phase.number)] = phase.completed;
    for (auto& [phase, key] : headings_) {
      complete_heading(phase, key, completion, plan_counts_);
      result_.phases.push_back(std::move(phase));
    }
    RoadmapProgress& progress = result_.progress;
    progress.total_phases = checkbox_phases_.size();
    for (const RoadmapPhase& phase : checkbox_phases_) progress.completed_phases += phase.completed ? 1 : 0;
    if (progress.total_phases > 0) {
      const std::uint64_t pct = progress.completed_phases * 100 / progress.total_phases;
      progress.percent = static_cast<std::uint8_t>(pct > 100 ? 100 : pct);
    }
    if (result_.phases.empty()) {
      result_.phases = std::move(checkbox_phases_);
      for (RoadmapPhase& phase : result_.phases)
        apply_plan_count(phase, plan_counts_, normalize_phase_number(phase.number));
    }
    return std::move(result_);
  }

 private:
  // Pass 1: checkbox phases under the milestone heading or <summary> they stand below.
  void checkbox_pass(std::string_view line) {
    if (auto candidate = milestone_candidate(line)) {
      milestone_ = std::move(candidate);
      return;
    }
    if (line == "</details>") {
      milestone_.reset();
      return;
    }
    if (auto phase = parse_phase_checkbox_line(line)) {
      phase->milestone_name = milestone_;
      checkbox_phases_.push_back(std::move(*phase));
    }
  }

  // Pass 2: plan counts, on the phase line itself or on a "Plans:" line below it; heading phases in order.
  void plan_count_pass(std::string_view line) {
    auto phase = parse_phase_heading_line(line);
    if (phase) headings_.emplace_back(*phase, normalize_phase_number(phase->number));
    if (!phase) phase = parse_phase_checkbox_line(line);
    if (phase) {
      current_key_ = normalize_phase_number(phase->number);
      if (auto count = parse_plan_count(line)) plan_counts_[*current_key_] = *count;
    } else if (starts_with(line, "**Plans:**") || starts_with(line, "Plans:")) {
      if (auto count = parse_plan_count(line); count && current_key_) plan_counts_[*current_key_] = *count;
    }
  }

  ParsedRoadmap result_;
  bool in_milestone_section_ = false;
  std::vector<RoadmapPhase> checkbox_phases_;
  std::optional<std::string> milestone_;
  std::vector<std::pair<RoadmapPhase, std::string>> headings_;
  std::map<std::string, PlanCount> plan_counts_;
  std::optional<std::string> current_key_;
};

}  // namespace

ParseResult<ParsedRoadmap> parse_roadmap(std::string_view bytes) {
  auto text = validate_utf8(bytes);
  if (!text) return parse_fail(text.error());
  RoadmapReader reader;
  for_each_markdown_line(*text, [&reader](std::string_view line) { reader.line(line); });
  return std::move(reader).finish();
}

}  // namespace vesk::parser::roadmap
