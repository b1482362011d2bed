// The strict reader: serde_json-worded errors with positions, number ranges, strings, and skipping that neither
// recurses nor checks what it drops.
#include "core/json_reader.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vesk::json {
namespace {

// Folds success and failure into one string so that a table can compare both. The angle brackets
// keep an empty list, which gives an empty string, apart from a list holding one empty string,
// which gives <>.
std::string list_result(std::string_view text) {
  auto r = read_string_list(text);
  if (!r) return r.error().message();
  std::string out;
  for (const auto& s : *r) out += "<" + s + ">";
  return out;
}

TEST(ReadStringList, ValuesAndErrors) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {R"(["a","b"])", "<a><b>"},
      {" [ ] \n", ""},
      {R"(["\u00e9\ud83d\ude00\n\"\\\/"])", "<\xC3\xA9\xF0\x9F\x98\x80\n\"\\/>"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {"[\n  1]", "invalid type: integer `1`, expected a string at line 2 column 3"},
      {"1", "invalid type: integer `1`, expected a sequence at line 1 column 1"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"{\"a\":1}", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"(["a",])", "trailing comma at line 1 column 6"},
      {R"(["a")", "EOF while parsing a list at line 1 column 4"},
      {R"(["a)", "EOF while parsing a string at line 1 column 3"},
      {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
      {R"(["a"] x)", "trailing characters at line 1 column 7"},
      {R"(["a"]])", "trailing characters at line 1 column 6"},
      {"[\"\xFF\"]", "invalid unicode code point at line 1 column 4"},
      {"[\"a\x01\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {R"(["\x"])", "invalid escape at line 1 column 4"},
      {R"(["\u12"])", "invalid escape at line 1 column 8"},
      {R"(["\ud800"])", "unexpected end of hex escape at line 1 column 9"},
      {R"(["\udc00"])", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"(["\ud800\u0041"])", "lone leading surrogate in hex escape at line 1 column 14"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[x]", "expected value at line 1 column 2"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {R"([true])", "invalid type: boolean `true`, expected a string at line 1 column 5"},
      {R"([["a"]])", "invalid type: sequence, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_result(c.text), c.expected) << c.text;
}

TEST(ReadStringList, StringTypeMessageEscapesTheFoundText) {
  // The input is 8 bytes long and is consumed whole before the type is refused, hence column 8.
  // The message shows the decoded string escaped again, so a line break in the input cannot split
  // the error text.
  Reader r(R"("a\"b\n")");
  auto v = r.read_bool();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), R"(invalid type: string "a\"b\n", expected a boolean at line 1 column 8)");
}

// Every refusal of the reader is the caller's input at fault: a store error (the page's kind) with the code
// InvalidArgument, whichever part of the reader finds it.
TEST(ReadStringList, RefusalsCarryTheInvalidArgumentCode) {
  // The inputs fail in different places: at the end of input, on an element's type, after the
  // closing bracket, inside an escape and on the outermost type.
  for (std::string_view text : {"", "[1]", "[\"a\"] x", "[\"\\u00\"]", "{\"a\":1}"}) {
    auto r = read_string_list(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Store) << text;
    EXPECT_EQ(r.error().code(), AppError::Code::InvalidArgument) << text;
  }
}

TEST(ReadStringList, KeepsATenMegabyteString) {
  std::string big(10 * 1024 * 1024, 'x');
  auto r = read_string_list("[\"" + big + "\"]");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].size(), big.size());
}

// Reads one number as the type picked by kind and returns its decimal text or the error message.
// Trailing input is checked only after a successful read, so an error in the number itself wins.
// For "12 3" the read gives 12 and expect_end then fails at column 4.
std::string number_result(std::string_view text, char kind) {
  Reader r(text);
  auto finish = [&](auto v) -> std::string {
    if (!v) return v.error().message();
    if (auto end = r.expect_end(); !end) return end.error().message();
    return std::to_string(*v);
  };
  switch (kind) {
    case '8': return finish(r.read_u8().map([](std::uint8_t x) { return static_cast<unsigned>(x); }));
    case '3': return finish(r.read_u32());
    case 'u': return finish(r.read_u64());
    default: return finish(r.read_i64());
  }
}

TEST(ReadNumbers, RangesFractionsAndSyntax) {
  struct Case {
    std::string_view text;
    char kind;
    std::string_view expected;
  };
  // A fraction or an exponent makes a number floating point even when its value is whole, so 8.0
  // and 1e2 are type errors and not range errors. Plain digits stay an integer up to
  // 18446744073709551615 and turn into floating point one above it; negative ones do so below
  // -9223372036854775808. That is why 9223372036854775808 read as i64 is an invalid integer value,
  // while -9223372036854775809 is an invalid type. Overflow such as 1e400 is an error of its own,
  // but 1e-400 quietly becomes 0.0.
  const Case cases[] = {
      {"0", '8', "0"},
      {"255", '8', "255"},
      {"256", '8', "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", '8', "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"50.5", '8', "invalid type: floating point `50.5`, expected u8 at line 1 column 4"},
      {"8.0", '8', "invalid type: floating point `8.0`, expected u8 at line 1 column 3"},
      {"1e2", '8', "invalid type: floating point `100.0`, expected u8 at line 1 column 3"},
      {"\"8\"", '8', "invalid type: string \"8\", expected u8 at line 1 column 3"},
      {"4294967295", '3', "4294967295"},
      {"4294967296", '3', "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"18446744073709551615", 'u', "18446744073709551615"},
      {"18446744073709551616", 'u',
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"1234567890123456789012345678901234567890", 'u',
       "invalid type: floating point `1.2345678901234568e39`, expected u64 at line 1 column 40"},
      {"-0", 'u', "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"1e400", 'u', "number out of range at line 1 column 5"},
      {"1e-400", 'u', "invalid type: floating point `0.0`, expected u64 at line 1 column 6"},
      {"-9223372036854775808", 'i', "-9223372036854775808"},
      {"9223372036854775807", 'i', "9223372036854775807"},
      {"9223372036854775808", 'i', "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809", 'i',
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
      {"-5", 'i', "-5"},
      {"-", 'i', "EOF while parsing a value at line 1 column 1"},
      {"-a", 'i', "invalid number at line 1 column 2"},
      {"1.", 'i', "EOF while parsing a value at line 1 column 2"},
      {"1.x", 'i', "invalid number at line 1 column 3"},
      {"1e", 'i', "EOF while parsing a value at line 1 column 2"},
      {"1e+x", 'i', "invalid number at line 1 column 4"},
      {"12 3", 'i', "trailing characters at line 1 column 4"},
      {"null", 'i', "invalid type: null, expected i64 at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_result(c.text, c.kind), c.expected) << c.text;
}

TEST(FloatText, ShortestDigitsLaidOutLikeTheMessagesExpect) {
  struct Case {
    double value;
    std::string_view expected;
  };
  // The cases sit on both sides of the switch to exponent form: 1e-5 and 1e15 are still written
  // out, 1e-6 and 1e16 are not. Whole values in the written-out form get a trailing .0, and
  // negative zero keeps its sign.
  const Case cases[] = {{0.0, "0.0"},   {-0.0, "-0.0"},       {8.0, "8.0"},
                        {50.5, "50.5"}, {0.0001, "0.0001"},   {1e-5, "0.00001"},
                        {1e-6, "1e-6"}, {1.5e-7, "1.5e-7"},   {1e15, "1000000000000000.0"},
                        {1e16, "1e16"}, {1.25e16, "1.25e16"}, {123.456, "123.456"},
                        {0.1, "0.1"}};
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.expected) << c.value;
}

// A small record through read_record: two fields, one optional, one with a second spelling.
struct Pair {
  std::string name;
  // Empty both when the key is absent and when its value is null; pair_result prints none for
  // either.
  std::optional<bool> flag;
};

// The order matters twice: the position here is the index handed to the read_record callback, and
// it is also the element order of the array form. The second spelling belongs to the same field,
// so using flag and the_flag together counts as a duplicate.
constexpr FieldSpec kPairFields[] = {{"name", Presence::Required}, {"flag", Presence::Optional, "the_flag"}};
constexpr RecordSpec kPair{"struct Pair", kPairFields};

std::string pair_result(std::string_view text) {
  Reader r(text);
  Pair p;
  // The callback reads the value of field i and has to follow the order of kPairFields, with 0 for
  // name. Object and array input both come through it, and an error it returns ends the record
  // with that message.
  auto ok = r.read_record(kPair, [&](std::size_t i) -> Result<void> {
    if (i == 0) {
      auto s = r.read_string();
      if (!s) return tl::unexpected(s.error());
      p.name = *s;
    } else {
      // read_optional turns null into an empty optional and otherwise leaves the value to the
      // reader passed in, so a string here still fails as not being a boolean.
      auto b = r.read_optional([&] { return r.read_bool(); });
      if (!b) return tl::unexpected(b.error());
      p.flag = *b;
    }
    return {};
  });
  if (!ok) return ok.error().message();
  // read_record stops after the closing bracket, so text behind the record is noticed only by this
  // check.
  if (auto end = r.expect_end(); !end) return end.error().message();
  return p.name + "/" + (p.flag ? (*p.flag ? "true" : "false") : "none");
}

TEST(ReadRecord, ObjectAndArrayForms) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {R"({"name":"a","flag":true})", "a/true"},
      {R"({"flag":null,"name":"a"})", "a/none"},
      {R"({"name":"a","the_flag":false})", "a/false"},
      {R"({"n\u0061me":"a"})", "a/none"},
      {R"({"Name":"x","name":"a","x":{"y":[1,{"z":null}]},"x":2})", "a/none"},
      {R"(["a",true])", "a/true"},
      {R"(["a"])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
      {R"(["a",true,1])", "trailing characters at line 1 column 11"},
      {R"(["a",true,])", "trailing comma at line 1 column 11"},
      {R"({})", "missing field `name` at line 1 column 2"},
      {R"({"flag":true})", "missing field `name` at line 1 column 13"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"flag":null,"the_flag":true,"name":"a"})", "duplicate field `flag` at line 1 column 23"},
      {R"({"name":"a" "flag":true})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({name:"a"})", "key must be a string at line 1 column 2"},
      {R"({"name":"a","x":[1,]})", "expected value at line 1 column 20"},
      {R"({"name":"a","x":{"y" 1}})", "expected `:` at line 1 column 22"},
      {R"({"name":"a","x":[01]})", "invalid number at line 1 column 19"},
      {R"("a")", "invalid type: string \"a\", expected struct Pair at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct Pair at line 1 column 4"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"name":"a","flag":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 25"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(pair_result(c.text), c.expected) << c.text;
}

TEST(ReadRecord, UnknownValuesAreSkippedWithoutCheckingTheirStrings) {
  // Neither the bad bytes nor the huge exponent matter here, because a skipped value is not
  // decoded or converted. Read as a number, 1e400 is already out of range.
  EXPECT_EQ(pair_result("{\"x\":[\"\xFF\xFE\",{\"k\\u0000\":1e999999}],\"name\":\"a\"}"), "a/none");
  // The same bad byte passes under x and fails under name, at column 19 where the string of name
  // closes.
  EXPECT_EQ(pair_result("{\"x\":\"\xFF\",\"name\":\"\xFF\"}"), "invalid unicode code point at line 1 column 19");
  // A key is checked even when it turns out to be unknown, since it has to be decoded before it
  // can be compared with the field names.
  EXPECT_EQ(pair_result("{\"\xFF\":1,\"name\":\"a\"}"), "invalid unicode code point at line 1 column 4");
}

TEST(ReadRecord, DeepNestingUnderAnUnknownKeyIsSkippedIteratively) {
  // A skipper that called itself once per level would use stack in proportion to this depth, which
  // the input controls.
  constexpr int kDepth = 10'000;
  std::string arrays = R"({"deep":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + R"(,"name":"a"})";
  EXPECT_EQ(pair_result(arrays), "a/none");

  std::string objects = R"({"deep":)";
  // Unlike the arrays, each level here also has a key and a colon to get past before the next one
  // opens.
  for (int i = 0; i < kDepth; ++i) objects += R"({"k":)";
  objects += "1";
  objects += std::string(kDepth, '}');
  objects += R"(,"name":"a"})";
  EXPECT_EQ(pair_result(objects), "a/none");

  // Unbalanced: ends before the nesting closes.
  std::string truncated = R"({"deep":)" + std::string(kDepth, '[');
  // The opening brace, the quoted key and the colon take 8 bytes, and the 10,000 brackets bring
  // the column to 10008.
  EXPECT_EQ(pair_result(truncated), "EOF while parsing a list at line 1 column 10008");
}

TEST(ReadRecord, TruncatedInputAtEveryLengthFailsCleanly) {
  const std::string full = R"({"name":"a\u00e9","flag":true,"x":[1.5e3,{"y":null}]})";
  // No shorter prefix is a complete record, because the outer brace closes on the last byte. The
  // view still lies inside full, so the reader has to stop at the view's length and not at a
  // terminator; reading on would succeed and give a text without a position.
  for (std::size_t n = 0; n < full.size(); ++n) {
    const auto result = pair_result(std::string_view(full).substr(0, n));
    // Only the position is required, as the wording depends on where the cut falls.
    EXPECT_NE(result.find(" at line 1 column "), std::string::npos) << n << ": " << result;
  }
  EXPECT_EQ(pair_result(full), "a\xC3\xA9/true");
}

}  // namespace
}  // namespace vesk::json
