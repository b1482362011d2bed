#include "sessions/parse_cost.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace vesk::sessions {
namespace {

// The structural elements simdjson's first stage indexes for `json`, the stage the parse runs over every line
// before anything else; none when that stage refuses the bytes (an open string, a control byte in a string).
std::optional<std::int64_t> indexed_elements(std::string_view json) {
  simdjson::dom::parser parser;
  if (parser.allocate(std::max<std::size_t>(json.size(), 64)) != simdjson::SUCCESS) return std::nullopt;
  const simdjson::padded_string padded(json);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(padded.data());
  if (parser.implementation->stage1(bytes, padded.size(), simdjson::stage1_mode::regular) != simdjson::SUCCESS)
    return std::nullopt;
  return parser.implementation->n_structural_indexes;
}

// The cost of `json` fed whole, and fed in pieces cut at the given points.
ParseCost cost_of(std::string_view json, const std::vector<std::size_t>& cuts = {}) {
  ParseCost cost;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    cost.add(json.substr(from, cut - from));
    from = cut;
  }
  cost.add(json.substr(from));
  return cost;
}

bool valid_json(std::string_view json) {
  simdjson::dom::parser parser;
  return parser.parse(simdjson::padded_string(json)).error() == simdjson::SUCCESS;
}

// Lines of every shape, valid or not, fed whole, byte by byte and in random pieces: the count is the same however
// the bytes come, never below what the parser indexes, and equal to it for valid JSON.
TEST(ParseCost, CountsNoFewerElementsThanTheParserIndexes) {
  std::vector<std::string> lines = {
      R"({"type":"user","message":{"content":[0,0,0,0]}})",
      R"([0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0])",
      R"([[[[[[{}]]]]]])",
      R"({"a" : "b\"c" , "d":1e5,"e":true,"f":null,"g":-0.5})",
      R"("a string with \\ and \" and \n")",
      R"(tru e fals 1 2 3)",
      R"(1"a"b"c")",
      R"(\"{}[]:, x)",
      R"(\\"x" y)",
      R"(a\"b c\\\"d"e")",
      R"({"k\u0041y":"v","\\":"\\\\"})",
      "{\"a\":\t[1,\r\n2]} ",
      "  ",
      "",
      "\"open string",
      "[\"\x01\"]",
      "2\x1a",  // form feed and SUB are operators to the parser's first stage
      "a\x0c\x1a b",
  };
  std::mt19937 rng(35);
  const std::string alphabet = "{}[]:,\"\\ a0";
  for (int i = 0; i < 2000; ++i) {
    std::string line(1 + rng() % 150, ' ');
    for (char& c : line) c = alphabet[rng() % alphabet.size()];
    if (!indexed_elements(line)) line += '"';  // most refusals are a string left open
    lines.push_back(std::move(line));
  }
  int compared = 0, valid = 0;
  for (const auto& line : lines) {
    const std::int64_t whole = cost_of(line).elements();
    std::vector<std::size_t> each_byte, random_cuts;
    for (std::size_t at = 1; at < line.size(); ++at) {
      each_byte.push_back(at);
      if (rng() % 7 == 0) random_cuts.push_back(at);
    }
    EXPECT_EQ(cost_of(line, each_byte).elements(), whole) << line;
    EXPECT_EQ(cost_of(line, random_cuts).elements(), whole) << line;
    const std::optional<std::int64_t> indexed = indexed_elements(line);
    if (!indexed) continue;
    ++compared;
    EXPECT_GE(whole, *indexed) << line;
    if (valid_json(line)) {
      ++valid;
      EXPECT_EQ(whole, *indexed) << line;
    }
  }
  // Most lines reach the comparison, and all the valid ones of the table.
  EXPECT_GT(compared, 1500);
  EXPECT_GE(valid, 7);
}

// A long line is charged 4 bytes per element, and its strings' bytes when they hold an escape (the parser copies
// those as it unescapes them); a plain string costs no copy, however long.
TEST(ParseCost, ChargesTheIndexAndTheCopiesOfEscapedStrings) {
  constexpr std::int64_t MiB = std::int64_t{1} << 20;
  auto repeated = [](std::string_view piece, std::int64_t times) {
    std::string out;
    for (std::int64_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string what;
    std::string line;
    std::int64_t at_least, below;  // what parser_bytes() lies in
  };
  const Case cases[] = {
      {"a plain 4 MiB string", "[\"" + std::string(4 * MiB, 'x') + "\"]", 0, 64 << 10},
      {"a 4 MiB string of escapes", "[\"" + repeated("\\n", 2 * MiB) + "\"]", 4 * MiB, 4 * MiB + (64 << 10)},
      {"an escape in a key", "{\"\\u0041" + std::string(MiB, 'k') + "\":0}", MiB, MiB + (64 << 10)},
      {"1 MiB of [0,0,…]", "[" + repeated("0,", MiB / 2) + "0]", 4 * MiB, 4 * MiB + (64 << 10)},
      {"1 MiB of an escaped quote outside strings", repeated("\\\" ", MiB / 3), 4 * (MiB / 3),
       4 * (MiB / 3) + (64 << 10)},
  };
  for (const auto& c : cases) {
    const ParseCost cost = cost_of(c.line);
    EXPECT_GE(cost.parser_bytes(), c.at_least) << c.what;
    EXPECT_LT(cost.parser_bytes(), c.below) << c.what;
    if (const auto indexed = indexed_elements(c.line)) {
      EXPECT_GE(cost.parser_bytes(), 4 * *indexed) << c.what;
    }
  }
}

}  // namespace
}  // namespace vesk::sessions
