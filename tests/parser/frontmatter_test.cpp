// Front matter: the split, YAML 1.2 typing, the mapping onto the STATE.md and plan records, and the failure texts.
#include "parser/frontmatter.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::parser {
namespace {

// Runs YAML front matter texts through parse_frontmatter and compares the split, the typed values
// and the error messages with fixed expectations. Texts that must parse go through ok, which hands
// back the document, and texts that must not go through failure, which hands back the message.
// Both record a mismatch and still return something usable, so a caller has to assert on data
// before it dereferences it. The last test skips parsing and feeds hand-built values straight to
// the function that turns a value into plan text.
template <class T = YamlValue>
FrontmatterDocument<T> ok(std::string_view text) {
  auto r = parse_frontmatter<T>(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : FrontmatterDocument<T>{};
}

// Counterpart of ok: expects an error of kind Frontmatter and returns its message, leaving the
// wording to the caller.
template <class T>
std::string failure(std::string_view text) {
  auto r = parse_frontmatter<T>(text);
  EXPECT_FALSE(r.has_value()) << text;
  // A text that parsed after all has no error to read; the empty string returned here then fails
  // the caller's message check as well.
  if (r) return {};
  EXPECT_EQ(r.error().kind(), ParserError::Kind::Frontmatter);
  return r.error().message();
}

TEST(FrontmatterSplit, FindsBlockAndBody) {
  // block is the raw text between the fences and body is what follows. has_data is separate
  // because a block can hold text and still no value, as the comment-only row shows.
  struct Case {
    std::string text;
    std::string block, body;
    bool has_data;
  };
  // The fence must start at byte 0 and may end in blanks: a leading space, a fourth dash or a byte
  // order mark leaves the whole text as body. An opened but unclosed block loses only its first
  // line. Empty lines before the body go, and so does one final newline, so "\n\nplain\n\n" gives
  // "plain\n"; a line of blanks is not empty and stays. In the last row the first bare --- closes
  // the block even though a block scalar precedes it.
  const Case cases[] = {
      {"---\nmilestone: alpha\n---\n\n# Title", "milestone: alpha", "# Title", true},
      {"---\r\nmilestone: alpha\r\n---\r\n\r\n# Title\r\nline\r\n", "milestone: alpha", "# Title\nline", true},
      {"---   \nk: v\n---\t\nbody", "k: v", "body", true},
      {" ---\nk: v\n---\nbody", "", " ---\nk: v\n---\nbody", false},
      {"----\nk: v\n---\nbody", "", "----\nk: v\n---\nbody", false},
      {"\xEF\xBB\xBF---\nk: v\n---\nbody", "", "\xEF\xBB\xBF---\nk: v\n---\nbody", false},
      {"---\nk: v\nno close\n", "", "k: v\nno close", false},
      {"---\n---\n\nbody", "", "body", false},
      {"---\n  \n---\nbody", "", "body", false},
      {"---\nk: v\n---\na\n---\nb", "k: v", "a\n---\nb", true},
      {"\n\nplain\n\n", "", "plain\n", false},
      {"  \nplain", "", "  \nplain", false},
      {"---", "", "---", false},
      {"\n\n", "", "\n\n", false},
      {"---\n# only a comment\n---\nx", "# only a comment", "x", false},
      {"---\nk: |\n  a\n---\n  b\n---\nrest", "k: |\n  a", "  b\n---\nrest", true},
  };
  for (const Case& c : cases) {
    auto doc = ok(c.text);
    EXPECT_EQ(doc.block, c.block) << c.text;
    EXPECT_EQ(doc.body, c.body) << c.text;
    EXPECT_EQ(doc.data.has_value(), c.has_data) << c.text;
  }
}

// One document holds a key for each scalar form, so the plain, quoted and tagged spellings can be
// compared side by side.
TEST(FrontmatterYaml, TypesScalarsByYaml12) {
  auto doc =
      ok("---\n"
         "i: 01\nneg: -5\nhex: 0x1F\noct: 0o17\nf: 02.10\ne: 1e3\nb: true\nB: False\nyes: yes\nn: ~\nempty:\n"
         "q: \"007\"\ns: '1'\ntag: !!str 12\nbig: 99999999999999999999\ninf: -.inf\n"
         "list: [a, 1]\nmap: {k: v}\n"
         "---\n");
  // Fatal on purpose, since the next line dereferences data.
  ASSERT_TRUE(doc.data);
  const YamlValue& v = *doc.data;
  // The leading zero is lost in typing: 01 is the integer 1, not octal and not text. Plan fields
  // need the raw line to get it back.
  EXPECT_EQ(*v.find("i")->as_integer(), 1);
  EXPECT_EQ(*v.find("neg")->as_integer(), -5);
  // 0x1F is 16 + 15 = 31, and 0o17 below is 8 + 7 = 15.
  EXPECT_EQ(*v.find("hex")->as_integer(), 31);
  EXPECT_EQ(*v.find("oct")->as_integer(), 15);
  EXPECT_DOUBLE_EQ(*v.find("f")->as_float(), 2.1);
  EXPECT_DOUBLE_EQ(*v.find("e")->as_float(), 1000.0);
  EXPECT_EQ(*v.find("b")->as_bool(), true);
  EXPECT_EQ(*v.find("B")->as_bool(), false);
  EXPECT_EQ(*v.find("yes")->as_string(), "yes");  // YAML 1.1 booleans are text under 1.2
  EXPECT_TRUE(v.find("n")->is_null());
  EXPECT_TRUE(v.find("empty")->is_null());
  // Quotes switch number typing off, so the zeros survive; the !!str tag does the same for the
  // unquoted 12.
  EXPECT_EQ(*v.find("q")->as_string(), "007");
  EXPECT_EQ(*v.find("s")->as_string(), "1");
  EXPECT_EQ(*v.find("tag")->as_string(), "12");
  // Twenty nines do not fit a 64-bit integer, so the value becomes a float instead of an error.
  // Here and for -.inf only the type is checked, not the number.
  EXPECT_TRUE(v.find("big")->as_float());
  EXPECT_TRUE(v.find("inf")->as_float());
  EXPECT_EQ(v.find("list")->as_list()->size(), 2u);
  EXPECT_EQ(*v.find("map")->find("k")->as_string(), "v");
}

// Inside single quotes a doubled quote stands for one: b has ten quotes, two delimit and the other
// eight make four. In c a single line break folds to a space, the blank line becomes a newline,
// blanks around the breaks vanish, and the blank before the closing quote stays.
TEST(FrontmatterYaml, DecodesSingleQuotedScalars) {
  auto doc = ok("---\na: 'it''s'\nb: ''''''''''\nc: 'one\n  two  \n\n   three '\n---\n");
  ASSERT_TRUE(doc.data);
  EXPECT_EQ(*doc.data->find("a")->as_string(), "it's");
  EXPECT_EQ(*doc.data->find("b")->as_string(), "''''");
  EXPECT_EQ(*doc.data->find("c")->as_string(), "one two\nthree ");
}

// Scalar keys become strings and entries keyed by a sequence or mapping are dropped with their
// values. Seven entries go in and four come out: two are dropped, and 01 merges into 1 at its
// first position. The float key keeps its spelling 1.50.
TEST(FrontmatterYaml, TurnsKeysIntoText) {
  auto doc = ok("---\n1: a\n01: b\ntrue: c\n~: d\n1.50: e\n[x]: dropped\n{y: z}: dropped\n---\n");
  ASSERT_TRUE(doc.data && doc.data->as_map());
  std::vector<std::string> keys;
  for (const YamlEntry& entry : *doc.data->as_map()) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "true", "null", "1.50"}));
  EXPECT_EQ(*doc.data->find("1")->as_string(), "b");  // 01 is the key 1 again; the later value wins
}

// An alias yields a full value equal to its anchor, so readers of the tree need no reference
// handling.
TEST(FrontmatterYaml, ExpandsAliases) {
  auto doc = ok("---\nbase: &b {x: 1}\ncopy: *b\n---\n");
  ASSERT_TRUE(doc.data);
  EXPECT_EQ(*doc.data->find("copy"), *doc.data->find("base"));
}

// Without a record type the root may be a bare scalar; the same text is a type error for
// StateFrontmatter and PlanFrontmatter.
TEST(FrontmatterYaml, UntypedKeepsAnyValue) {
  auto doc = ok("---\njust text\n---\nbody");
  ASSERT_TRUE(doc.data);
  EXPECT_EQ(*doc.data->as_string(), "just text");
}

// rfind with position 0 can match only at the start, so these are prefix checks. The exact numbers
// of the place are left open, only their labels are required.
TEST(FrontmatterYaml, MalformedYamlNamesItsPlace) {
  const std::string message = failure<YamlValue>("---\ntitle: ok\nbad: [1, 2\n---\nbody");
  EXPECT_EQ(message.rfind("Deserialize error: ", 0), 0u) << message;
  EXPECT_NE(message.find(" at byte "), std::string::npos) << message;
  EXPECT_NE(message.find(" line "), std::string::npos) << message;
  EXPECT_NE(message.find(" column "), std::string::npos) << message;
  const std::string alias = failure<YamlValue>("---\na: *missing\n---\n");
  EXPECT_EQ(alias.rfind("Deserialize error: unknown anchor at byte ", 0), 0u) << alias;
}

// The file spells progress keys in camelCase. An unknown key such as other is ignored, and ~
// leaves its field empty. milestone_name is quoted because a bare 2 would be an integer and fail
// the string check.
TEST(StateFrontmatter, ReadsFieldsAndProgress) {
  auto doc = ok<StateFrontmatter>(
      "---\nmilestone: alpha\nmilestone_name: \"2\"\nstatus: executing\nother: [1]\n"
      "progress:\n  totalPhases: 5\n  completedPhases: 2\n  totalPlans: 9\n  completedPlans: ~\n  percent: 300\n---\n");
  ASSERT_TRUE(doc.data);
  EXPECT_EQ(doc.data->milestone, "alpha");
  EXPECT_EQ(doc.data->milestone_name, "2");
  EXPECT_EQ(doc.data->status, "executing");
  ASSERT_TRUE(doc.data->progress);
  EXPECT_EQ(doc.data->progress->total_phases, 5);
  EXPECT_EQ(doc.data->progress->completed_phases, 2);
  EXPECT_EQ(doc.data->progress->total_plans, 9);
  EXPECT_EQ(doc.data->progress->completed_plans, std::nullopt);
  // percent wraps to eight bits rather than being clamped or refused: 300 - 256 = 44, and -1 below
  // becomes 255.
  EXPECT_EQ(doc.data->progress->percent, 44);
  EXPECT_EQ(ok<StateFrontmatter>("---\nprogress:\n  percent: -1\n---\n").data->progress->percent, 255);
  // A progress key without a value means no progress record, not a record of empty fields.
  EXPECT_EQ(ok<StateFrontmatter>("---\nprogress:\n---\n").data->progress, std::nullopt);
}

// Type errors are compared whole: unlike syntax errors they carry no byte, line or column. No
// conversion is attempted, so 3 is not accepted as a string nor "3" as an integer.
TEST(StateFrontmatter, RejectsValuesOfTheWrongKind) {
  struct Case {
    std::string_view text, message;
  };
  for (auto c : {Case{"---\nmilestone: 3\n---\n", "Type error, expected: string"},
                 Case{"---\nmilestone: 1.0\n---\n", "Type error, expected: string"},
                 Case{"---\nstatus: [a]\n---\n", "Type error, expected: string"},
                 Case{"---\nprogress: 5\n---\n", "Type error, expected: hash map"},
                 Case{"---\nprogress:\n  percent: 1.5\n---\n", "Type error, expected: integer"},
                 Case{"---\nprogress:\n  totalPlans: \"3\"\n---\n", "Type error, expected: integer"},
                 Case{"---\njust text\n---\n", "Type error, expected: hash map"},
                 Case{"---\n- a\n---\n", "Type error, expected: hash map"}})
    EXPECT_EQ(failure<StateFrontmatter>(c.text), c.message) << c.text;
  // Plan fields accept values of other types, but the root must still be a mapping.
  EXPECT_EQ(failure<PlanFrontmatter>("---\njust text\n---\n"), "Type error, expected: hash map");
}

// Where the state record would refuse a number, boolean or list, the plan record writes it out as
// text.
TEST(PlanFrontmatter, TurnsValuesIntoText) {
  auto doc = ok<PlanFrontmatter>("---\nphase: 2\nplan: true\ntype: [a]\n---\n");
  ASSERT_TRUE(doc.data);
  EXPECT_EQ(doc.data->phase, "2");
  EXPECT_EQ(doc.data->plan, "true");
  EXPECT_EQ(doc.data->type, "Array([String(\"a\")])");
}

// A top-level string or number is written bare, while inside a list or map each value carries its
// type name and strings are quoted and escaped. So 2.0 alone gives "2" but a nested 1.0 gives
// Float(1.0). Null alone gives no text at all, nested it reads Null, and 1e20 is spelled out in
// digits without an exponent.
TEST(PlanFrontmatter, ValueStringRules) {
  struct Case {
    YamlValue value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {{YamlValue::Null{}}, std::nullopt},
      {{std::string("x")}, "x"},
      {{std::int64_t{-12}}, "-12"},
      {{2.0}, "2"},
      {{1.5}, "1.5"},
      {{2.1}, "2.1"},
      {{1e20}, "100000000000000000000"},
      {{false}, "false"},
      {{YamlValue::Map{{"k", {std::int64_t{1}}}, {"n", {YamlValue::Null{}}}}},
       "Hash({\"k\": Integer(1), \"n\": Null})"},
      {{YamlValue::List{{std::string("a\"b")}, {1.0}, {true}}},
       "Array([String(\"a\\\"b\"), Float(1.0), Boolean(true)])"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan::frontmatter_value_string(c.value), c.text);
}

}  // namespace
}  // namespace vesk::parser
