// Plan files: front-matter fields with restored leading zeros, checkbox items with line numbers, tasks.
#include "parser/plan.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::parser::plan {
namespace {

// Checks what parse_plan takes from a plan file: front matter fields, checkbox items and task
// elements. The tests reach it through this helper, which records a failure and returns an empty
// plan, except where an error is expected or frontmatter_field is called directly. Fields combine
// two sources, the typed YAML value and the raw line of the block, and most of the field cases pin
// which one wins.
ParsedPlan plan(std::string_view text) {
  auto r = parse_plan(text);
  EXPECT_TRUE(r.has_value());
  return r ? *r : ParsedPlan{};
}

// YAML turns 01 into 1; the raw line brings the zero back when both are the same whole number.
// 01.1 and 1e3 are not plain digits, so they keep their typed forms 1.1 and 1000. With a null
// value the raw text is used, which is why ~ and null come out literally while an empty value
// gives nothing. The indented plan under x is not a field.
TEST(PlanFields, RestoreWhatYamlTypingLoses) {
  struct Case {
    std::string front;
    std::optional<std::string> phase, plan, type;
  };
  const Case cases[] = {
      {"phase: 03-core\nplan: 01\ntype: execute", "03-core", "01", "execute"},
      {"phase: 7\nplan: \"007\"", "7", "007", std::nullopt},
      {"phase: 01.1\nplan: 00", "1.1", "00", std::nullopt},
      {"plan: ~", std::nullopt, "~", std::nullopt},
      {"plan:\ntype: null", std::nullopt, std::nullopt, "null"},
      {"phase: [a]\nx:\n  plan: 5", "Array([String(\"a\")])", std::nullopt, std::nullopt},
      {"phase: \"2\"\nphase: 3", "3", std::nullopt, std::nullopt},  // the last YAML value, the first raw line
      {"phase: 02\nplan: 1e3", "02", "1000", std::nullopt},
  };
  for (const Case& c : cases) {
    ParsedPlan p = plan("---\n" + c.front + "\n---\nbody\n");
    EXPECT_EQ(p.phase, c.phase) << c.front;
    EXPECT_EQ(p.plan, c.plan) << c.front;
    EXPECT_EQ(p.plan_type, c.type) << c.front;
  }
}

// The open bracket makes the YAML unreadable, yet the plan still parses: fields come from the raw
// lines with quotes removed, and the checkbox after the block is found.
TEST(PlanFields, BrokenFrontMatterFallsBackToRawLines) {
  ParsedPlan p = plan("---\nphase: 2\nplan: \"1\"\nbad: [\n---\n- [ ] task\n");
  EXPECT_EQ(p.phase, "2");
  EXPECT_EQ(p.plan, "1");
  EXPECT_EQ(p.plan_type, std::nullopt);
  EXPECT_EQ(p.items.size(), 1u);
  EXPECT_EQ(plan("---\nphase: 2\n: [\n").phase, std::nullopt);  // unclosed: no block at all
  // The same broken YAML with a closing fence is a block again, so its raw lines count, CRLF ends
  // included.
  EXPECT_EQ(plan("---\r\nphase: 2\r\n: [\r\n---\r\n").phase, "2");
}

// Arguments are the typed value, the raw block and the key. Raw lines with an empty value are
// passed over, so the third case reaches 01. A line with an indent or a blank before the colon
// does not match, and 01 cannot replace 2 because the numbers differ.
TEST(PlanFields, FieldRule) {
  EXPECT_EQ(frontmatter_field(std::nullopt, "plan: 4", "plan"), "4");
  EXPECT_EQ(frontmatter_field("4", "", "plan"), "4");
  EXPECT_EQ(frontmatter_field("1", "plan:\nplan: \"\"\nplan: 01", "plan"), "01");
  EXPECT_EQ(frontmatter_field("1", " plan: 01", "plan"), "1");
  EXPECT_EQ(frontmatter_field("1", "plan : 01", "plan"), "1");
  EXPECT_EQ(frontmatter_field("2", "plan: 01", "plan"), "2");
  // The digits overflow 64 bits; they must not be taken as equal to 0.
  EXPECT_EQ(frontmatter_field("0", "plan: 099999999999999999999", "plan"), "0");
}

TEST(PlanItems, NumbersLinesOfTheWholeFile) {
  ParsedPlan p = plan("---\nphase: 1\n---\n\n- [ ] Write tests\n");
  EXPECT_EQ(p.items, (std::vector<PlanItem>{{0, "Write tests", false, 5}}));
  p = plan("---\na: 1\nb: 2\n---\n\n- [ ] Write tests\n");
  EXPECT_EQ(p.items, (std::vector<PlanItem>{{0, "Write tests", false, 6}}));
}

TEST(PlanItems, FindsCheckboxLines) {
  ParsedPlan p = plan(
      "- [x] A\nprose\n  - [X] B  \n- [ ] C\r\n"
      "- [ ] \n- [ ]\n-[ ] no\n* [ ] star\n- [\xE2\x9C\x93] check\n- [x]tight\n"
      "```\n- [ ] in code\n```\n<task>\n- [x] in task\n</task>\n");
  EXPECT_EQ(p.items, (std::vector<PlanItem>{{0, "A", true, 1},
                                            {1, "B", true, 3},
                                            {2, "C", false, 4},
                                            {3, "in code", false, 12},
                                            {4, "in task", true, 15}}));
  EXPECT_EQ(p.checklist, (std::vector<PlanChecklistItem>{
                             {"A", true}, {"B", true}, {"C", false}, {"in code", false}, {"in task", true}}));
}

// The outer tasks element is not a task itself. Done text is trimmed, an empty done element counts
// as absent, and a missing name gives an empty string.
TEST(PlanTasks, ReadNameAndDone) {
  ParsedPlan p = plan(
      "<tasks>\n<task type=\"auto\">\n  <name>Task 1: Build</name>\n  <done> It builds. </done>\n</task>\n"
      "<task>\n<name>Task 2</name>\n<done></done>\n</task>\n<task type=\"x\"><done>ok</done></task>\n</tasks>\n");
  EXPECT_EQ(p.tasks, (std::vector<PlanTask>{{"Task 1: Build", "It builds."}, {"Task 2", std::nullopt}, {"", "ok"}}));
}

TEST(Plan, WithoutFrontMatterAndInvalidBytes) {
  ParsedPlan p = plan("# Plan\n- [ ] one\n");
  EXPECT_EQ(p.phase, std::nullopt);
  EXPECT_EQ(p.plan, std::nullopt);
  EXPECT_EQ(p.items.size(), 1u);
  EXPECT_FALSE(p.plan_path);
  EXPECT_FALSE(p.completed);
  // The index counts from the start of the file: 4 + 9 + 4 bytes of front matter put the lone lead
  // byte at 17.
  auto bad = parse_plan("---\nphase: 1\n---\n\xC3");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ParserError::invalid_utf8("incomplete utf-8 byte sequence from index 17"));
}

}  // namespace
}  // namespace vesk::parser::plan
