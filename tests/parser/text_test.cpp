// UTF-8 fault texts, Unicode trimming and the line split shared by the planning parsers.
#include "parser/text.h"

#include <gtest/gtest.h>

#include <string>

#include "parser/normalize.h"

namespace vesk::parser {
namespace {

// The fault text is compared word for word, so the kind of fault, its byte count and its index are
// all fixed here.
TEST(Utf8, NamesTheFirstFault) {
  struct Case {
    std::string bytes;
    std::string message;  // empty: valid
  };
  // Input that ends inside a sequence is "incomplete"; a wrong byte makes it "invalid", with a
  // count of the bytes that were still good. In "x\xE2\x82(" the bytes E2 82 start well at index 1
  // and "(" cannot continue them, hence 2 bytes from index 1. After ED a second byte of A0 is
  // already out of range, so only 1 byte counts. The last row passes a length because a plain
  // literal would end at its NUL.
  const Case cases[] = {
      {"plain ascii", ""},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x9A\xAB", ""},
      {"\xC3\x28", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"ab\xE2", "incomplete utf-8 byte sequence from index 2"},
      {"x\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xF0\x9F\x9A(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"ok\x80", "invalid utf-8 sequence of 1 bytes from index 2"},            // stray continuation
      {std::string("a\0b", 3), ""},
  };
  for (const Case& c : cases) {
    auto r = validate_utf8(c.bytes);
    if (c.message.empty()) {
      EXPECT_TRUE(r.has_value()) << c.bytes;
    } else {
      // ASSERT leaves the test here, so error() is not read from a result that holds a value.
      ASSERT_FALSE(r.has_value()) << c.message;
      EXPECT_EQ(r.error().kind(), ParserError::Kind::InvalidUtf8);
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(Trim, RemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\xC2\xA0\t a b \r\xE3\x80\x80"), "a b");  // no-break space, ideographic space
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x \n"), "  x");
  EXPECT_EQ(trim(""), "");
}

TEST(Lines, SplitsAtLineFeedsOnly) {
  using V = std::vector<std::string_view>;
  // Empty input has no lines at all, not one empty line.
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("a"), V{"a"});
  EXPECT_EQ(split_lines("a\n"), V{"a"});
  // A line feed ends a line and does not open another, so "a" and two feeds give "a" and one empty
  // line. The extra parentheses keep the comma inside the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(split_lines("a\n\n"), (V{"a", ""}));
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\rb\nc"), (V{"a\rb", "c"}));  // a lone CR stays inside its line
}

TEST(ParseIssue, PrefixesTheDetailByKind) {
  // The kind picks both the tag and the fixed prefix; the second argument becomes the first field
  // unchanged, whether it is a path or not.
  EXPECT_EQ(parse_issue_from_error(ParserError::invalid_utf8("x"), "/p/ROADMAP.md"),
            (ParseIssue{"/p/ROADMAP.md", "invalidUtf8", "input is not valid UTF-8: x"}));
  EXPECT_EQ(parse_issue_from_error(ParserError::frontmatter("y"), "S"),
            (ParseIssue{"S", "frontmatter", "frontmatter could not be parsed: y"}));
  EXPECT_EQ(parse_issue_from_error(ParserError::json("z"), "c"),
            (ParseIssue{"c", "json", "JSON could not be parsed: z"}));
}

TEST(PhaseNumberKey, NormalizesPrefixesZerosAndCase) {
  struct Case {
    std::string_view in, key;
  };
  // A prefix without digits is dropped when a "-" and a digit follow it: "AB-12-3" gives "12-3",
  // while "r1-2" and "PH-" keep theirs. Zeros go after that, so "0-5" becomes "-5" and its dash is
  // not taken for a prefix. When nothing is left, the key is "0".
  for (auto c : {Case{"PH-3", "3"}, Case{"phase-03", "3"}, Case{"-7", "7"}, Case{"01", "1"}, Case{"0", "0"},
                 Case{"000", "0"}, Case{"02.1", "2.1"}, Case{"2.01", "2.01"}, Case{"3A", "3a"}, Case{"X-0", "0"},
                 Case{"AB-12-3", "12-3"}, Case{"r1-2", "r1-2"}, Case{"A-B", "a-b"}, Case{"0-5", "-5"}, Case{"", "0"},
                 Case{"  ", "0"}, Case{" 05", "05"}, Case{"PH-", "ph-"}})
    EXPECT_EQ(roadmap::normalize_phase_number(c.in), c.key) << c.in;
}

TEST(PhaseNumberKey, OrdersDecimalPhasesApart) {
  EXPECT_EQ(roadmap::normalize_phase_number("Phase-01"), roadmap::normalize_phase_number("1"));
  // Keys compare as text: read as decimals, 2.1 and 2.10 would be one phase.
  EXPECT_NE(roadmap::normalize_phase_number("2.1"), roadmap::normalize_phase_number("2.10"));
}

// A plan names its phase by its folder ("08-keyboard-admin-bar") where the roadmap writes "8"; the key is the leading
// number only when a "-" and more text follow it, so odd values stay whole and match nothing by accident.
TEST(PlanPhaseKey, LeadingNumberOfAFolderStyleValue) {
  const std::string three_hundred(300, '7');
  struct Case {
    std::string value, key;
  };
  // The number may have several dotted parts but must end in a digit right before the "-":
  // "1.2.3-x" gives "1.2.3", while "8.-x" and "3a-extra" stay whole. Leading zeros are kept at
  // this stage.
  for (const Case& c :
       {Case{"08-keyboard-admin-bar", "08"}, Case{"01-foundation-and-schema", "01"}, Case{"2.1-hotfix", "2.1"},
        Case{"8", "8"}, Case{"08", "08"}, Case{"12.5", "12.5"}, Case{"-08", "-08"}, Case{"08-", "08-"},
        Case{"8.", "8."}, Case{"1.2.3-x", "1.2.3"}, Case{"Ù£-arabic-digit", "Ù£-arabic-digit"}, Case{"", ""},
        Case{"PH-3", "PH-3"}, Case{"3a-extra", "3a-extra"}, Case{"8.-x", "8.-x"},
        Case{three_hundred + "-x", three_hundred}, Case{three_hundred, three_hundred}})
    EXPECT_EQ(roadmap::plan_phase_key(c.value), c.key) << c.value;
}

TEST(PlanPhaseKey, FolderNamesGiveTheirLeadingNumber) {
  using O = std::optional<std::string>;
  struct Case {
    std::string name;
    O number;
  };
  // Unlike plan_phase_key, a name without a usable number gives nullopt instead of itself, and "_"
  // ends the number as well as "-" does.
  for (const Case& c :
       {Case{"08-keyboard-admin-bar", "08"}, Case{"08", "08"}, Case{"2.1-hotfix", "2.1"}, Case{"0042", "0042"},
        Case{"08_notes", "08"}, Case{"phases", std::nullopt}, Case{"milestone-1", std::nullopt},
        Case{"3a-extra", std::nullopt}, Case{"8.", std::nullopt}, Case{"Ù£-x", std::nullopt}, Case{"", std::nullopt}})
    EXPECT_EQ(roadmap::folder_phase_number(c.name), c.number) << c.name;
}

TEST(PlanPhaseKey, PlansRoadmapAndStateMeetUnderOneKey) {
  // The match key is the leading number without its zeros: "08-keyboard-admin-bar" comes down to
  // "08" and then to "8".
  for (std::string_view same : {"8", "08", "08-keyboard-admin-bar", "8-b", "008"})
    EXPECT_EQ(roadmap::phase_match_key(same), "8") << same;
  EXPECT_EQ(roadmap::phase_match_key("02.1-auth"), roadmap::phase_match_key("2.1"));
  EXPECT_NE(roadmap::phase_match_key("2.1-x"), roadmap::phase_match_key("2.10"));
  EXPECT_NE(roadmap::phase_match_key("80-x"), roadmap::phase_match_key("8"));
  EXPECT_EQ(roadmap::phase_match_key(std::string(300, '0') + "5-x"), "5");
}

TEST(NormalizedText, ComparesLoosely) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // A run of other characters counts as one space and is dropped at the ends, so "1.0" reads as "1
  // 0" and differs from "10". Non-ASCII letters count as such characters too, which leaves both
  // sides of the fifth case empty and equal.
  for (auto c :
       {Case{"Release 1.0 MVP", "RELEASE-1-0 mvp!", true}, Case{"  release 1 0   MVP ", "release 1 0 mvp", true},
        Case{"1.0", "10", false}, Case{"Caf\xC3\xA9", "Caf", true}, Case{"\xC3\x89", "\xC3\xBC", true},
        Case{"", "?!--", true}, Case{"Beta \xE2\x80\x94 Launch!", "beta launch", true}, Case{"Alpha", "Beta", false}})
    EXPECT_EQ(text_eq_normalized(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  // The literal is split because "b" and "e" are hex digits and would be read as part of the
  // escape.
  EXPECT_EQ(normalize_text("\xC3\x9C"
                           "ber"),
            "ber");
}

TEST(DigitRuns, ReadsRunsThatFit64Bits) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(roadmap::digit_runs("Plans: 2 of 10, 03 done"), (V{2, 10, 3}));
  EXPECT_EQ(roadmap::digit_runs("abc"), V{});
  // Twenty nines exceed 2^64 - 1, so that run is left out, not clamped, and reading goes on. V{4}
  // is one element of value 4, not four zeros.
  EXPECT_EQ(roadmap::digit_runs("99999999999999999999 4"), V{4});
  EXPECT_EQ(roadmap::digit_runs("18446744073709551615"), V{18446744073709551615ULL});
}

}  // namespace
}  // namespace vesk::parser
