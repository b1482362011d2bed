// The YAML value model front matter is read into, and the reader that builds it with libfyaml under YAML 1.2
// core-schema typing. Aliases are expanded into copies, so a budget on copied nodes and on depth keeps a
// "billion laughs" block or a deeply nested one from exhausting memory or the stack; a value is never deeper than
// 128 levels, which bounds every recursive walk of one (copies, comparisons, renderings, destruction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace vesk::parser {

struct YamlEntry;

struct YamlValue {
  struct Null {
    friend bool operator==(const Null&, const Null&) = default;
  };
  using List = std::vector<YamlValue>;
  // Mapping entries in document order with unique keys (a repeated key keeps its first place, last value).
  using Map = std::vector<YamlEntry>;

  std::variant<Null, std::string, std::int64_t, double, bool, List, Map> value;

  bool is_null() const { return std::holds_alternative<Null>(value); }
  const std::string* as_string() const { return std::get_if<std::string>(&value); }
  const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&value); }
  const double* as_float() const { return std::get_if<double>(&value); }
  const bool* as_bool() const { return std::get_if<bool>(&value); }
  const List* as_list() const;
  const Map* as_map() const;
  // The value under `key` of a mapping, or nullptr (also when this is no mapping).
  const YamlValue* find(std::string_view key) const;
};

struct YamlEntry {
  std::string key;
  YamlValue value;
};

// Out of the class bodies: the recursive alternatives are complete only here.
inline const YamlValue::List* YamlValue::as_list() const {
  return std::get_if<List>(&value);
}
inline const YamlValue::Map* YamlValue::as_map() const {
  return std::get_if<Map>(&value);
}
bool operator==(const YamlValue& a, const YamlValue& b);
bool operator==(const YamlEntry& a, const YamlEntry& b);

// The longest text read_yaml reads: real front matter is a few KiB, and the YAML library may hold a few hundred
// bytes per byte of its input while it looks ahead.
inline constexpr std::size_t kMaxYamlBytes = std::size_t{256} << 10;

// Reads the first YAML document of `text`; an empty or comment-only text reads as null. Fails with the reader's
// text for the fault followed by " at byte B line L column C" (byte 0-based, line and column 1-based); a text
// longer than kMaxYamlBytes fails with "size limit exceeded" at that byte, and one with a line of more than 1 KiB
// that starts with "%" with "directive too long" at its start, both unread.
tl::expected<YamlValue, std::string> read_yaml(std::string_view text);

}  // namespace vesk::parser
