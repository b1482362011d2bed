// Front matter split and mapping. The split is line based ("---" lines, trailing white space allowed, nothing
// before the hyphens); the YAML is read only for a closed, non-empty block, so an unclosed block never fails.
#include "parser/frontmatter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "parser/text.h"

namespace vesk::parser {

namespace {

// Separates a document into front matter and body, then turns the front matter into the type the
// caller asks for. parse_frontmatter runs split, hands a non-empty block to read_yaml and passes
// the result to the map_value specialization of the target; frontmatter_body stops after split.
// State fields are strict, and a value of the wrong type fails the whole parse, while plan fields
// accept any YAML value and turn it into text through frontmatter_value_string. Missing keys and
// nulls leave a field empty in both.
bool is_delimiter(std::string_view line) {
  return trim_end(line) == "---";
}

// The lines of `text` from `from` on, joined with "\n", leading lines of length zero dropped. Streams, so a
// large body costs one copy and no index of its lines.
std::string join_body(std::string_view text, std::size_t from) {
  LineReader reader(text.substr(from));
  std::string body;
  bool started = false;
  for (std::string_view line; reader.next(line);) {
    // Only lines before the first non-empty one are dropped. The lines "", "A", "", "B" give
    // "A\n\nB", and a line holding just spaces already starts the body.
    if (!started && line.empty()) continue;
    if (started) body.push_back('\n');
    started = true;
    body.append(line);
  }
  return body;
}

// An empty block also results from a closed block with nothing but white space in it, so callers
// cannot tell that case from a missing or unclosed one.
struct Split {
  std::string body;
  std::string block;  // trimmed; empty without a closed block
};

Split split(std::string_view text) {
  // Three bytes cannot hold a delimiter line and its line break.
  if (text.size() <= 3) return {std::string(text), {}};
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos) return {join_body(text, 0), {}};
  std::string_view first = text.substr(0, first_end);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (!is_delimiter(first)) return {join_body(text, 0), {}};
  const std::size_t inner_start = first_end + 1;
  LineReader reader(text.substr(inner_start));
  std::string inner;
  bool first_inner = true;
  for (std::string_view line; reader.next(line);) {
    // The reader started at inner_start, so its offset is added to that to get a position in the
    // whole text. "---\na: 1\n---\nBody" has inner_start 4 and yields the block "a: 1" and the
    // body "Body".
    if (is_delimiter(line)) return {join_body(text, inner_start + reader.offset()), std::string(trim(inner))};
    if (!first_inner) inner.push_back('\n');
    first_inner = false;
    inner.append(line);
  }
  // No closing line was found: the opening line is dropped and the rest becomes the body, so
  // "---\na: 1" gives the body "a: 1".
  return {join_body(text, inner_start), {}};
}

ParserError type_error(std::string_view expected) {
  return ParserError::frontmatter("Type error, expected: " + std::string(expected));
}

// A missing key and an explicit null both succeed with an empty optional. Any value that is not a
// string is an error here; numbers are not converted to text.
ParseResult<std::optional<std::string>> state_text(const YamlValue& map, std::string_view key) {
  const YamlValue* v = map.find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (const auto* s = v->as_string()) return std::optional<std::string>(*s);
  return parse_fail(type_error("string"));
}

ParseResult<std::optional<std::int64_t>> state_integer(const YamlValue& map, std::string_view key) {
  const YamlValue* v = map.find(key);
  if (!v || v->is_null()) return std::optional<std::int64_t>();
  if (const auto* i = v->as_integer()) return std::optional<std::int64_t>(*i);
  return parse_fail(type_error("integer"));
}

ParseResult<std::optional<StateProgress>> state_progress(const YamlValue& map) {
  const YamlValue* v = map.find("progress");
  if (!v || v->is_null()) return std::optional<StateProgress>();
  if (!v->as_map()) return parse_fail(type_error("hash map"));
  StateProgress progress;
  // Pairs a YAML key with the member it fills, so one loop reads the four counters and stops at
  // the first bad one.
  struct Field {
    std::string_view key;
    std::optional<std::int64_t> StateProgress::*member;
  };
  for (const Field& f :
       {Field{"totalPhases", &StateProgress::total_phases}, Field{"completedPhases", &StateProgress::completed_phases},
        Field{"totalPlans", &StateProgress::total_plans}, Field{"completedPlans", &StateProgress::completed_plans}}) {
    auto value = state_integer(*v, f.key);
    if (!value) return parse_fail(value.error());
    progress.*f.member = *value;
  }
  auto percent = state_integer(*v, "percent");
  if (!percent) return parse_fail(percent.error());
  // Keeps the lowest eight bits instead of rejecting values out of range: 100 stays 100, 300
  // becomes 44 and -1 becomes 255.
  if (*percent) progress.percent = static_cast<std::uint8_t>(static_cast<std::uint64_t>(**percent) & 0xFF);
  return std::optional<StateProgress>(progress);
}

template <class Target>
ParseResult<std::optional<Target>> map_value(const YamlValue& value);

// The generic target takes the value as it is, so a list or a single scalar at the top level is
// accepted, where the other two targets demand a map.
template <>
ParseResult<std::optional<YamlValue>> map_value<YamlValue>(const YamlValue& value) {
  return std::optional<YamlValue>(value);
}

template <>
ParseResult<std::optional<StateFrontmatter>> map_value<StateFrontmatter>(const YamlValue& value) {
  if (!value.as_map()) return parse_fail(type_error("hash map"));
  StateFrontmatter fm;
  // The first field of the wrong type ends the mapping with its error, and no partly filled result
  // is returned. Keys not asked for are ignored.
  for (auto [key, member] : {std::pair{"milestone", &StateFrontmatter::milestone},
                             std::pair{"milestone_name", &StateFrontmatter::milestone_name},
                             std::pair{"status", &StateFrontmatter::status}}) {
    auto text = state_text(value, key);
    if (!text) return parse_fail(text.error());
    fm.*member = std::move(*text);
  }
  auto progress = state_progress(value);
  if (!progress) return parse_fail(progress.error());
  fm.progress = *progress;
  return std::optional<StateFrontmatter>(std::move(fm));
}

template <>
ParseResult<std::optional<PlanFrontmatter>> map_value<PlanFrontmatter>(const YamlValue& value) {
  if (!value.as_map()) return parse_fail(type_error("hash map"));
  PlanFrontmatter fm;
  // Never fails: a missing key and a null both give nullopt, and an integer 3 becomes "3".
  auto text = [&value](std::string_view key) -> std::optional<std::string> {
    const YamlValue* v = value.find(key);
    return v ? plan::frontmatter_value_string(*v) : std::nullopt;
  };
  fm.phase = text("phase");
  fm.plan = text("plan");
  fm.type = text("type");
  return std::optional<PlanFrontmatter>(std::move(fm));
}

}  // namespace

template <class Target>
ParseResult<FrontmatterDocument<Target>> parse_frontmatter(std::string_view text) {
  Split parts = split(text);
  FrontmatterDocument<Target> doc;
  doc.body = std::move(parts.body);
  doc.block = std::move(parts.block);
  // Without a block the body is still returned and data stays unset, which is a success, not an
  // error.
  if (doc.block.empty()) return doc;
  auto value = read_yaml(doc.block);
  if (!value) return parse_fail(ParserError::frontmatter("Deserialize error: " + value.error()));
  // Here the block text is kept in the document although there is no data to map; the strict
  // targets would otherwise reject null as not being a map.
  if (value->is_null()) return doc;
  auto data = map_value<Target>(*value);
  if (!data) return parse_fail(data.error());
  doc.data = std::move(*data);
  return doc;
}

// Does not read the YAML, so a malformed block cannot make this fail.
std::string frontmatter_body(std::string_view text) {
  return split(text).body;
}

// The template is defined in this source file, so other files can link only to the instantiations
// listed here. A new target needs its own map_value specialization and a line below.
template ParseResult<FrontmatterDocument<YamlValue>> parse_frontmatter<YamlValue>(std::string_view);
template ParseResult<FrontmatterDocument<StateFrontmatter>> parse_frontmatter<StateFrontmatter>(std::string_view);
template ParseResult<FrontmatterDocument<PlanFrontmatter>> parse_frontmatter<PlanFrontmatter>(std::string_view);

}  // namespace vesk::parser

namespace vesk::parser::plan {

namespace {

// Shortest round-trip decimal without exponent: 2.0 → "2", 1.50 → "1.5".
std::string float_text(double d) {
  // Handled before to_chars, which would spell this "nan".
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Fixed notation can be long: the largest double has 309 digits, and the smallest ones need
  // about 326 characters after their run of zeros.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

void append_debug_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Calls itself for nested lists and maps. A map with the key tags and the list of "a" and 1
// becomes Hash({"tags": Array([String("a"), Integer(1)])}); map keys are quoted without the String
// wrapper.
void append_debug(std::string& out, const YamlValue& v) {
  if (v.is_null()) {
    out += "Null";
  } else if (const auto* s = v.as_string()) {
    out += "String(";
    append_debug_string(out, *s);
    out += ")";
  } else if (const auto* i = v.as_integer()) {
    out += "Integer(" + std::to_string(*i) + ")";
  } else if (const auto* d = v.as_float()) {
    std::string text = float_text(*d);
    // float_text writes 2.0 as "2", and the added ".0" makes it Float(2.0). The finite test keeps
    // NaN and inf from getting the suffix.
    if (std::isfinite(*d) && text.find('.') == std::string::npos) text += ".0";
    out += "Float(" + text + ")";
  } else if (const auto* b = v.as_bool()) {
    out += *b ? "Boolean(true)" : "Boolean(false)";
  } else if (const auto* list = v.as_list()) {
    out += "Array([";
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i) out += ", ";
      append_debug(out, (*list)[i]);
    }
    out += "])";
  } else if (const auto* map = v.as_map()) {
    out += "Hash({";
    for (std::size_t i = 0; i < map->size(); ++i) {
      if (i) out += ", ";
      append_debug_string(out, (*map)[i].key);
      out += ": ";
      append_debug(out, (*map)[i].value);
    }
    out += "})";
  }
}

}  // namespace

// Scalars come out as plain text without quotes or type names. Only lists and maps take the debug
// form, and only null gives nullopt; an empty string stays an empty string.
std::optional<std::string> frontmatter_value_string(const YamlValue& value) {
  if (value.is_null()) return std::nullopt;
  if (const auto* s = value.as_string()) return *s;
  if (const auto* i = value.as_integer()) return std::to_string(*i);
  if (const auto* d = value.as_float()) return float_text(*d);
  if (const auto* b = value.as_bool()) return std::string(*b ? "true" : "false");
  std::string out;
  append_debug(out, value);
  return out;
}

}  // namespace vesk::parser::plan
