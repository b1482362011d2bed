// Reading records out of a parsed argument tree: the same wording as the strict reader, without a position,
// keys visited in sorted order.
#include "core/json_value.h"

#include <gtest/gtest.h>

namespace vesk::json::value {
namespace {

// Each case reduces its outcome, value or refusal, to one string, so accepted and refused inputs
// share a table and a refusal is compared word for word.
TEST(JsonValue, ScalarReadersWordTheirRefusals) {
  using nlohmann::json;
  struct Case {
    json v;
    std::string_view expected;  // result of read_i64 / read_u8 / read_string
    // 'i' picks read_i64 and '8' picks read_u8; the loop sends every other letter to read_string.
    char kind;
  };
  // The rows sit on the edges of each range. 9223372036854775807 is the largest i64; one more
  // still parses as an unsigned integer, so it is refused as an integer value, while the 40-digit
  // number fits no 64-bit integer, becomes a double and is refused by type. In the same way 1e2
  // and 8.0 are floating point although their values are whole.
  const Case cases[] = {
      {json::parse("-5"), "-5", 'i'},
      {json::parse("9223372036854775807"), "9223372036854775807", 'i'},
      {json::parse("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64", 'i'},
      {json::parse("30.5"), "invalid type: floating point `30.5`, expected i64", 'i'},
      {json::parse("1e2"), "invalid type: floating point `100.0`, expected i64", 'i'},
      {json::parse("1234567890123456789012345678901234567890"),
       "invalid type: floating point `1.2345678901234568e39`, expected i64", 'i'},
      {json::parse("\"5\""), "invalid type: string \"5\", expected i64", 'i'},
      {json::parse("true"), "invalid type: boolean `true`, expected i64", 'i'},
      {json::parse("255"), "255", '8'},
      {json::parse("256"), "invalid value: integer `256`, expected u8", '8'},
      {json::parse("-1"), "invalid value: integer `-1`, expected u8", '8'},
      {json::parse("8.0"), "invalid type: floating point `8.0`, expected u8", '8'},
      {json::parse("null"), "invalid type: null, expected a string", 's'},
      {json::parse("[1]"), "invalid type: sequence, expected a string", 's'},
      {json::parse("{}"), "invalid type: map, expected a string", 's'},
      {json::parse("\"x\""), "x", 's'},
  };
  for (const auto& c : cases) {
    std::string got;
    if (c.kind == 'i') {
      auto r = read_i64(c.v);
      got = r ? std::to_string(*r) : r.error();
    } else if (c.kind == '8') {
      auto r = read_u8(c.v);
      got = r ? std::to_string(*r) : r.error();
    } else {
      auto r = read_string(c.v);
      got = r ? *r : r.error();
    }
    EXPECT_EQ(got, c.expected) << c.v.dump();
  }
}

// Declared as b, a, c so that declaration order differs from alphabetical order and the tests can
// tell which of the two a reading follows.
constexpr FieldSpec kFields[] = {{"b", Presence::Required}, {"a", Presence::Required}, {"c", Presence::Optional}};
constexpr RecordSpec kSpec{"struct Abc", kFields};

// Returns the names of the accepted fields in the order they were visited, or the error text. The
// index handed to the callback is a position in kFields, not in the input.
std::string abc(std::string_view text) {
  std::string seen;
  auto r = read_record(nlohmann::json::parse(text), kSpec, [&](std::size_t i, const nlohmann::json& v) -> Read<void> {
    auto b = read_bool(v);
    // A refusal inside the callback has to come back as the result of the whole record, which the
    // integer case below depends on.
    if (!b) return tl::unexpected(b.error());
    seen += kFields[i].name;
    return {};
  });
  return r ? seen : r.error();
}

TEST(JsonValue, RecordsReadKeysInSortedOrderAndCheckLengths) {
  // The unknown key "zz" never reaches the callback: its value 1 is no boolean and would have been
  // refused there.
  EXPECT_EQ(abc(R"({"b":true,"zz":1,"a":false})"), "ab");
  EXPECT_EQ(abc(R"({"b":1,"a":2})"), "invalid type: integer `2`, expected a boolean");  // "a" sorts first
  EXPECT_EQ(abc(R"({"b":true})"), "missing field `a`");
  // With both required fields missing, the one declared first is named, so this says b and not a.
  EXPECT_EQ(abc(R"({"c":true})"), "missing field `b`");
  // An array carries no keys, so its elements go to the fields in declared order, giving "bac"
  // where an object would give "abc".
  EXPECT_EQ(abc(R"([true,false,true])"), "bac");
  // The expected length counts the optional field as well: three elements, not the two required
  // ones.
  EXPECT_EQ(abc(R"([true])"), "invalid length 1, expected struct Abc with 3 elements");
  EXPECT_EQ(abc(R"([true,true,true,true])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(abc(R"("x")"), "invalid type: string \"x\", expected struct Abc");
}

}  // namespace
}  // namespace vesk::json::value
