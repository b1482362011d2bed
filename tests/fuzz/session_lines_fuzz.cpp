// Fuzzes the session-log line walker: any bytes, split into lines, folded as Claude Code and as Codex lines, each
// line also wrapped in objects and arrays to about the walker's depth limit. Nothing may crash, a line that is not
// JSON must leave the session as it was, and the walker must decide exactly as a full validator of its own
// (nlohmann's): a line is refused if and only if that validator refuses it or it nests deeper than 1,024 levels.
// The parse cost a long line would be charged, counted over the line in pieces, never falls short of the structural
// elements simdjson's first stage indexes for it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "sessions/line_readers.h"
#include "sessions/parse_cost.h"
#include "sessions/timestamps.h"

namespace {

constexpr int kMaxDepth = 1024;

// The deepest nesting of objects and arrays in a valid JSON text (brackets inside strings do not count).
int nesting(std::string_view json) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : json) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

void check_cost(std::string_view line) {
  vesk::sessions::ParseCost cost;
  const std::size_t first = line.size() % 7;
  const std::size_t second = std::max(first, line.size() / 2);
  cost.add(line.substr(0, first));
  cost.add(line.substr(first, second - first));
  cost.add(line.substr(second));
  simdjson::dom::parser parser;
  if (parser.allocate(std::max<std::size_t>(line.size(), 64)) != simdjson::SUCCESS) return;
  const simdjson::padded_string padded(line);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(padded.data());
  if (parser.implementation->stage1(bytes, padded.size(), simdjson::stage1_mode::regular) != simdjson::SUCCESS) return;
  if (cost.elements() < parser.implementation->n_structural_indexes) std::abort();
}

void check_line(vesk::sessions::LineFolder& folder, vesk::sessions::SessionAccumulator& acc, std::string_view line) {
  check_cost(line);
  const vesk::sessions::SessionRecord before = acc.record;
  const bool refused = folder.fold_copy(line, acc).has_value();
  if (refused && !(acc.record == before)) std::abort();
  // nlohmann's reader takes a NUL byte for the end of its input; JSON allows none anywhere (a string holds it
  // escaped), so a line holding one is not JSON.
  const bool valid =
      line.find('\0') == std::string_view::npos && nlohmann::json::accept(line) && nesting(line) <= kMaxDepth;
  if (refused == valid) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::sessions;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_rfc3339_ms(input);
  (void)parse_json_integer(input);
  // How deep the wrapped lines reach: a few levels on either side of the limit.
  const std::size_t wrap = kMaxDepth - 4 + (size % 8);
  using vesk::store::SessionSource;
  for (SessionSource source : {SessionSource::Claude, SessionSource::Codex}) {
    LineFolder folder(source);
    SessionAccumulator acc;
    std::size_t start = 0;
    while (start <= input.size()) {
      std::size_t end = input.find('\n', start);
      if (end == std::string_view::npos) end = input.size();
      const std::string_view line = input.substr(start, end - start);
      check_line(folder, acc, line);
      std::string wrapped = R"({"type":"user","message":{"content":)";
      wrapped.append(wrap, '[');
      wrapped += line;
      wrapped.append(wrap, ']');
      wrapped += "}}";
      check_line(folder, acc, wrapped);
      start = end + 1;
    }
  }
  return 0;
}
