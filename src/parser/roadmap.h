// ROADMAP.md: its phases (heading lines, completed from their checkbox lines), their plan counts, the milestone
// list and the checkbox progress. Two passes over the flattened lines: the first collects checkbox phases with
// the milestone they stand under, the second plan counts per phase key. The flattening of markdown into those
// lines lives here too; the MILESTONES.md rules read the same lines.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/parser_error.h"
#include "parser/records.h"

namespace vesk::parser::roadmap {

// A plan-count phrase: "3 plans" (Total) or "2/3 plans" (Progress).
struct PlanCount {
  enum class Kind { Total, Progress };
  Kind kind = Kind::Total;
  std::uint64_t done = 0;  // Progress only
  std::uint64_t total = 0;
  friend bool operator==(const PlanCount&, const PlanCount&) = default;
};

struct RoadmapProgress {
  std::string source = "roadmapPhaseCheckboxes";
  std::uint64_t total_phases = 0;      // checkbox phase lines
  std::uint64_t completed_phases = 0;  // of those, checked
  std::uint8_t percent = 0;            // completed × 100 / total, rounded down; 0 without lines
  friend bool operator==(const RoadmapProgress&, const RoadmapProgress&) = default;
};

struct ParsedRoadmap {
  std::vector<MilestoneIdentity> milestones;  // never empty
  std::vector<RoadmapPhase> phases;           // document order
  RoadmapProgress progress;
  friend bool operator==(const ParsedRoadmap&, const ParsedRoadmap&) = default;
};

// Errors: ParserError::InvalidUtf8.
ParseResult<ParsedRoadmap> parse_roadmap(std::string_view bytes);

// ‹Phase 2.1: Hotfix (INSERTED)› → {"2.1", "Hotfix"}. The number (letters, digits, '.', '-') must hold a digit.
std::optional<std::pair<std::string, std::string>> parse_phase_title(std::string_view text);
// ‹### Phase 1: Setup› or a plain ‹Phase 2: Build›.
std::optional<RoadmapPhase> parse_phase_heading_line(std::string_view line);
// ‹- [x] **Phase 1: Setup** - scaffolding›.
std::optional<RoadmapPhase> parse_phase_checkbox_line(std::string_view line);
std::optional<PlanCount> parse_plan_count(std::string_view line);

// Every heading phase line, completed and given plan counts from the maps (keyed by normalize_phase_number).
std::vector<RoadmapPhase> collect_phase_headings(const std::vector<std::string>& lines,
                                                 const std::map<std::string, bool>& completion,
                                                 const std::map<std::string, PlanCount>& plan_counts);

// The flattened lines the ROADMAP.md and MILESTONES.md rules read: plain, trimmed and non-empty, headings with a
// "# " mark, list items a "- " mark and task-list items their "[x] "/"[ ] " box. A real CommonMark parser
// (cmark-gfm) does the reading, so emphasis, links, entities and escapes come out as their text while HTML blocks
// reach the line rules verbatim.
// `text` is valid UTF-8. Front matter (when it reads) is dropped; never fails.
std::vector<std::string> markdown_lines(std::string_view text);

// The same lines handed to `sink` one by one as they are rendered, without holding them all.
void for_each_markdown_line(std::string_view text, const std::function<void(std::string_view)>& sink);

// The last step of markdown_lines: splits the rendered buffer at "\n" (a "\r" before it belongs to the line end),
// trims each piece of Unicode white space and drops the empty ones.
std::vector<std::string> collect_lines(std::string_view rendered);

}  // namespace vesk::parser::roadmap
