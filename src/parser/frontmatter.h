// Front matter: the YAML block between two "---" lines at the top of a planning file, split from the body and
// read into one of three targets (the STATE.md record, the plan record, or the YAML value itself). Failures
// carry the texts the scan log shows: "Deserialize error: …" for malformed YAML, "Type error, expected: …" for
// a value of the wrong kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/parser_error.h"
#include "parser/yaml_value.h"

namespace vesk::parser {

// The "progress" block of STATE.md front matter (camelCase keys in the file).
struct StateProgress {
  std::optional<std::int64_t> total_phases;      // totalPhases
  std::optional<std::int64_t> completed_phases;  // completedPhases
  std::optional<std::int64_t> total_plans;       // totalPlans
  std::optional<std::int64_t> completed_plans;   // completedPlans
  std::optional<std::uint8_t> percent;           // the YAML integer modulo 256: 300 reads as 44, -1 as 255
  friend bool operator==(const StateProgress&, const StateProgress&) = default;
};

struct StateFrontmatter {
  std::optional<std::string> milestone;
  std::optional<std::string> milestone_name;
  std::optional<std::string> status;
  std::optional<StateProgress> progress;
  friend bool operator==(const StateFrontmatter&, const StateFrontmatter&) = default;
};

struct PlanFrontmatter {
  std::optional<std::string> phase;
  std::optional<std::string> plan;
  std::optional<std::string> type;
  friend bool operator==(const PlanFrontmatter&, const PlanFrontmatter&) = default;
};

template <class Data>
struct FrontmatterDocument {
  // Absent without a closed block, for an empty block, or when its YAML is null.
  std::optional<Data> data;
  // The text after the block (all of it without one), "\n" line breaks, leading empty lines removed.
  std::string body;
  // The text between the delimiter lines, trimmed; empty without a closed block.
  std::string block;
};

// Splits `text` (valid UTF-8) and reads its block into Target: YamlValue (untyped, fails only on malformed
// YAML), StateFrontmatter or PlanFrontmatter. Errors: ParserError::Frontmatter with the failure text.
template <class Target>
ParseResult<FrontmatterDocument<Target>> parse_frontmatter(std::string_view text);

// The body parse_frontmatter would give for `text`, without reading the block: what a reader of the body still
// has when the block's YAML does not read.
std::string frontmatter_body(std::string_view text);

extern template ParseResult<FrontmatterDocument<YamlValue>> parse_frontmatter<YamlValue>(std::string_view);
extern template ParseResult<FrontmatterDocument<StateFrontmatter>> parse_frontmatter<StateFrontmatter>(
    std::string_view);
extern template ParseResult<FrontmatterDocument<PlanFrontmatter>> parse_frontmatter<PlanFrontmatter>(std::string_view);

}  // namespace vesk::parser

namespace vesk::parser::plan {

// A front-matter value as plan text: null → absent; text as is; integer in decimal; float in its shortest
// round-trip decimal form without exponent or ".0" (02.10 → 2.1); booleans "true"/"false"; a list or mapping
// as a debug rendering (‹Array([String("a")])›, ‹Hash({"k": Integer(1)})›).
std::optional<std::string> frontmatter_value_string(const YamlValue& value);

}  // namespace vesk::parser::plan
