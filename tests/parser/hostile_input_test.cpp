// Hostile input: every parser gives a result or a ParserError, in bounded time and memory. The inputs are made
// here; each is sized to show the guard working while keeping the program fast under the sanitizers too.
#include <gtest/gtest.h>

#include <string>

#include "parser/frontmatter.h"
#include "parser/milestones.h"
#include "parser/plan.h"
#include "parser/roadmap.h"
#include "parser/state.h"
#include "parser/text.h"

namespace vesk::parser {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Runs all four parsers; all must answer (a value, or the expected error kind for invalid bytes).
void expect_all_answer(std::string_view bytes) {
  EXPECT_TRUE(roadmap::parse_roadmap(bytes).has_value());
  EXPECT_TRUE(roadmap::parse_milestone_list(bytes).has_value());
  EXPECT_TRUE(plan::parse_plan(bytes).has_value());
  EXPECT_EQ(state::parse_state(bytes).has_value(), validate_utf8(bytes).has_value());
  (void)state::current_position_excerpt(bytes, 20, 2048);
}

TEST(HostileInput, InvalidUtf8IsAnErrorFromEveryParser) {
  const std::string bytes = "# Roadmap\n- [ ] Phase 1: A\n\xF0\x28\x8C\x28";
  const std::string expected = "invalid utf-8 sequence of 1 bytes from index 27";
  EXPECT_EQ(roadmap::parse_roadmap(bytes).error().message(), expected);
  EXPECT_EQ(roadmap::parse_milestone_list(bytes).error().message(), expected);
  EXPECT_EQ(state::parse_state(bytes).error().message(), expected);
  EXPECT_EQ(plan::parse_plan(bytes).error().message(), expected);
}

TEST(HostileInput, FiftyMegabyteFileIsReadToTheEnd) {
  std::string big = "# Roadmap\n\n";
  big += repeat(std::string(999, 'x') + "\n", 50 * 1024);
  big += "\n## Phase 1: At the end\n\n**Phase:** 7 (Last)\n\n- [x] done item\n";
  ASSERT_GT(big.size(), 50u * 1000 * 1000);
  auto roadmap = roadmap::parse_roadmap(big);
  ASSERT_TRUE(roadmap);
  ASSERT_EQ(roadmap->phases.size(), 1u);
  EXPECT_EQ(roadmap->phases[0].name, "At the end");
  auto state = state::parse_state(big);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, (PhaseIdentity{"7", "Last"}));
  auto plan = plan::parse_plan(big);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->items.size(), 1u);
  EXPECT_EQ(plan->items[0].line_no, 50u * 1024 + 8);
}

TEST(HostileInput, MegabyteLines) {
  std::string text = std::string(1 << 20, 'a') + "\n";
  text += repeat("[", 256 * 1024) + "\n";
  text += repeat("_a_ [b](c) ", 20'000) + "\n";  // quadratic for the markdown library in one paragraph
  text += repeat("<![CDATA[", 20'000) + "\n";
  text += "\n## Phase 2: After\n";
  expect_all_answer(text);
  EXPECT_EQ(roadmap::parse_roadmap(text)->phases.size(), 1u);
}

TEST(HostileInput, TenThousandNestingLevels) {
  const std::string one_line_lists = repeat("- ", 10'000) + "deep\n" + repeat("lazy line\n", 20'000);
  const std::string one_line_quotes = repeat("> ", 10'000) + "deep\n" + repeat("lazy line\n", 20'000);
  std::string indented_text;
  for (int level = 0; level < 1'000; ++level) indented_text += std::string(2 * level, ' ') + "- level\n";
  const std::string& indented = indented_text;
  for (const std::string* text : {&one_line_lists, &one_line_quotes, &indented}) {
    expect_all_answer(*text);
    const auto lines = roadmap::markdown_lines(*text);
    ASSERT_FALSE(lines.empty());
  }
  // The first 32 levels are lists; the rest of the markers stay as text on the innermost item's line.
  const auto lines = roadmap::markdown_lines(one_line_lists);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "-");
  EXPECT_NE(lines.at(31).find("- - deep"), std::string::npos) << lines.at(31).substr(0, 40);
  const std::string yaml_lists = "---\nk: " + repeat("[", 10'000) + repeat("]", 10'000) + "\n---\n";
  auto state = state::parse_state(yaml_lists);
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->frontmatter_error);
  EXPECT_EQ(state->frontmatter_error->kind(), ParserError::Kind::Frontmatter);
  EXPECT_TRUE(plan::parse_plan(yaml_lists).has_value());
}

TEST(HostileInput, TableThatWouldPadIntoMillionsOfCells) {
  const std::string table = "|" + repeat("a|", 5'000) + "\n|" + repeat("-|", 5'000) + "\n" + repeat("|x\n", 2'000) +
                            "\n## Phase 1: After the table\n";
  auto roadmap = roadmap::parse_roadmap(table);
  ASSERT_TRUE(roadmap);
  EXPECT_EQ(roadmap->phases.size(), 1u);
}

// Markdown on which the library we link spends time that grows with the square of the input: each row is sized
// to take it far more than five seconds, and the content after it must still be read.
TEST(HostileInput, MarkdownTheLibraryReadsInQuadraticTime) {
  struct Case {
    std::string_view shape;
    std::string text;
  };
  const Case cases[] = {
      {"unclosed processing instructions", repeat("x" + repeat("<?", 120'000) + "\n\n", 4)},
      {"unclosed declarations", repeat("x" + repeat("<!X ", 100'000) + "\n\n", 2)},
      {"one 16 MB line of unclosed processing instructions", "x" + repeat("<?", 8'000'000)},
      {"a paragraph of 60,000 straight quotes", repeat("\"", 60'000)},
      {"tables 40,000 columns wide", repeat("|" + repeat("a|", 40'000) + "\n|" + repeat("-|", 40'000) + "\n\n", 2)},
      {"a row of 40,000 cells under two columns", "|a|b|\n|-|-|\n|" + repeat("x|", 40'000) + "\n"},
      {"a header of 55,000 cells over a delimiter row without pipes", "|" + repeat("a|", 55'000) + "\n:-:\n"},
      {"20 tables of 998 columns and 100 rows", repeat("|" + repeat("a|", 998) + "\n|" + repeat("-|", 998) + "\n" +
                                                           repeat("|" + repeat("a|", 998) + "\n", 98) + "\n",
                                                       20)},
      {"rows padded to a delimiter row spaced by a vertical tab",
       "|" + repeat("a|", 400) + "\n|-\v" + repeat("|-", 399) + "|\n" + repeat("|x\n", 40'000)},
  };
  for (const Case& c : cases) {
    auto roadmap = roadmap::parse_roadmap(c.text + "\n\n## Phase 1: After\n");
    ASSERT_TRUE(roadmap) << c.shape;
    ASSERT_EQ(roadmap->phases.size(), 1u) << c.shape;
    EXPECT_EQ(roadmap->phases[0].name, "After") << c.shape;
  }
}

// Front matter the YAML library cannot bound by itself: each row took many seconds or gigabytes unguarded.
TEST(HostileInput, FrontMatterTheYamlLibraryCannotBound) {
  // 64,000 distinct keys, each compared with every earlier one until a repeat of the first changes its value.
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string keys = "---\n{";
  for (std::size_t i = 0; i < 64'000; ++i) {
    for (std::size_t place : {52 * 52, 52, 1}) keys += kLetters[i / place % 52];
    keys += ',';
  }
  keys += "aaa: 2}\n---\nbody\n";
  auto doc = parse_frontmatter<YamlValue>(keys);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_TRUE(doc->data && doc->data->as_map());
  EXPECT_EQ(doc->data->as_map()->size(), 64'000u);
  EXPECT_EQ(doc->data->as_map()->front().key, "aaa");
  EXPECT_EQ(*doc->data->as_map()->front().value.as_integer(), 2);
  EXPECT_EQ(doc->data->as_map()->back().key, "xIN");

  // Every alias copies a hundred nodes: a few hundred megabytes of copies from a 256 KiB block.
  std::string aliases = "---\na: &a [" + repeat("x,", 98) + "x]\nb: [" + repeat("*a,", 85'000) + "*a]\n---\n";
  const std::string copies = parse_frontmatter<YamlValue>(aliases).error().message();
  EXPECT_EQ(copies.rfind("Deserialize error: repetition limit exceeded at byte ", 0), 0u) << copies;

  // A line the library reads as a directive costs it the square of its length.
  const std::string directive = "---\nk: 1\n%FOO " + repeat("a", 80'000) + "\n---\n";
  EXPECT_EQ(parse_frontmatter<YamlValue>(directive).error().message(),
            "Deserialize error: directive too long at byte 5 line 2 column 1");

  // Four million nested sequences: the library tokenizes all of them before the first event (gigabytes).
  const std::string nested = "---\nk: " + repeat("[", 4'000'000) + "\n---\n**Phase:** 2\n";
  auto state = state::parse_state(nested);
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->frontmatter_error);
  EXPECT_EQ(state->frontmatter_error->kind(), ParserError::Kind::Frontmatter);
  EXPECT_EQ(state->frontmatter_error->message(),
            "Deserialize error: size limit exceeded at byte 262144 line 1 column 262145");
  EXPECT_EQ(state->phase, (PhaseIdentity{"2", ""}));  // the body is read all the same
  EXPECT_TRUE(plan::parse_plan(nested).has_value());
}

TEST(HostileInput, UnterminatedFrontMatter) {
  const std::string text = "---\nphase: 1\nmilestone: 3\n" + repeat("more: lines\n", 50'000) + "**Phase:** 4\n";
  auto state = state::parse_state(text);
  ASSERT_TRUE(state);  // no closed block: no YAML is read, so milestone: 3 is no type error
  EXPECT_EQ(state->phase->number, "4");
  auto plan = plan::parse_plan(text);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->phase, std::nullopt);
  expect_all_answer(text);
}

TEST(HostileInput, BillionLaughs) {
  std::string yaml = "---\na: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  char previous = 'a';
  for (char name = 'b'; name <= 'j'; ++name) {
    yaml += std::string(1, name) + ": &" + name + " [";
    for (int k = 0; k < 9; ++k) yaml += std::string(k ? ",*" : "*") + previous;
    yaml += "]\n";
    previous = name;
  }
  yaml += "status: x\n---\n**Phase:** 2\n";
  auto state = state::parse_state(yaml);
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->frontmatter_error);
  EXPECT_EQ(state->frontmatter_error->kind(), ParserError::Kind::Frontmatter);
  EXPECT_EQ(state->frontmatter_error->message().rfind("Deserialize error: repetition limit exceeded at byte ", 0), 0u)
      << state->frontmatter_error->message();
  EXPECT_EQ(state->phase, (PhaseIdentity{"2", ""}));  // the body is read all the same
  auto plan = plan::parse_plan(yaml);
  ASSERT_TRUE(plan);  // plans never fail on front matter
  expect_all_answer(yaml);
  // A self-referencing alias cannot be expanded at all.
  EXPECT_FALSE(parse_frontmatter<YamlValue>("---\na: &x [*x]\n---\n").has_value());
}

TEST(HostileInput, CrLfAndLoneCrLineEnds) {
  const std::string lf = "---\nstatus: active\n---\n**Phase:** 3 (Build)\n## Next Command\n/vesk-go now\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(*state::parse_state(crlf), *state::parse_state(lf));

  const std::string roadmap_crlf = "## Phase 1: A\r\n\r\n- [x] Phase 1: A\r\n";
  EXPECT_EQ(roadmap::parse_roadmap(roadmap_crlf)->phases.at(0).completed, true);

  // A lone CR ends a markdown line, but not a line of the planning files' own line rule.
  const std::string lone_cr = "## Phase 1: A\r## Phase 2: B\r- [ ] one\r- [x] two\r";
  EXPECT_EQ(roadmap::parse_roadmap(lone_cr)->phases.size(), 2u);
  auto plan = plan::parse_plan(lone_cr);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->items.empty());
  auto state = state::parse_state("Phase: 3\rStatus: done\r");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase->number, "3");
  EXPECT_EQ(state->status, std::nullopt);
}

}  // namespace
}  // namespace vesk::parser
