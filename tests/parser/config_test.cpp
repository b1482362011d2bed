// config.json and the stored `config` object: key spellings, absent versus empty records, array form and the
// reader's refusals with their positions.
#include <string>

#include <gtest/gtest.h>

#include "parser/project_config.h"
#include "parser/snapshot_json.h"
#include "support/realdata.h"
#include "support/temp_dir.h"

namespace vesk::parser {
namespace {

// Gives "ok" on success, so an input that should be refused but reads fails the comparison instead
// of passing unseen.
std::string config_error(std::string_view bytes) {
  auto c = deserialize_config_input(bytes);
  return c ? "ok" : c.error().message();
}

// Takes the same path as storing: the input form is converted to ProjectConfig first, and only
// that is written.
std::string stored(const ConfigInput& input) {
  json::Writer w;
  write_json(w, ProjectConfig::from_input(input));
  return std::move(w).take();
}

// Absent members are written as null rather than left out, in this fixed order.
constexpr std::string_view kAllNull =
    R"({"workflow":null,"git":null,"hooks":null,"researchEnabled":null,"commitDocs":null,"parallelization":null})";

TEST(ConfigJson, EmptyObjectAndEmptyArrayGiveAllAbsent) {
  for (std::string_view text : {"{}", "[]", " \n{ }\n"}) {
    auto c = deserialize_config_input(text);
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(*c, ConfigInput{});
    EXPECT_EQ(stored(*c), kAllNull);
  }
}

// Spellings differ by level. At the top only the snake_case names count for the input form, while
// nested records take camelCase and, for some members, snake_case too.
TEST(ConfigJson, KeySpellingsOfEachRecord) {
  auto c = deserialize_config_input(R"({
    "researchEnabled": true, "commitDocs": true,
    "research_enabled": false, "commit_docs": true, "parallelization": null,
    "workflow": {"plan_check": true, "auto_advance": true, "use_worktrees": false, "research": true},
    "\u0067it": {"branching_strategy": "phase", "phaseBranchTemplate": "  vesk/{phase}  ",
                 "milestone_branch_template": "", "quickBranchTemplate": null},
    "hooks": {"context_warnings": false, "workflowGuard": true}
  })");
  ASSERT_TRUE(c) << c.error().message();
  // The camelCase key said true and was skipped as unknown; had it counted as the same field, the
  // second spelling would have been refused as a duplicate.
  EXPECT_EQ(c->research_enabled, false);
  EXPECT_EQ(c->commit_docs, true);
  EXPECT_FALSE(c->parallelization);
  // Members run research, plan check, verifier, auto advance, use worktrees. The second is absent
  // because "plan_check" is not a spelling this record knows.
  EXPECT_EQ(c->workflow, (WorkflowConfig{true, std::nullopt, std::nullopt, true, false}));
  EXPECT_EQ(c->git, (GitConfig{"phase", "  vesk/{phase}  ", "", std::nullopt}));
  EXPECT_EQ(c->hooks, (HooksConfig{false, true}));
  EXPECT_EQ(stored(*c),
            R"({"workflow":{"research":true,"planCheck":null,"verifier":null,"autoAdvance":true,"useWorktrees":false},)"
            R"("git":{"branchingStrategy":"phase","phaseBranchTemplate":"  vesk/{phase}  ",)"
            R"("milestoneBranchTemplate":"","quickBranchTemplate":null},)"
            R"("hooks":{"contextWarnings":false,"workflowGuard":true},)"
            R"("researchEnabled":false,"commitDocs":true,"parallelization":null})");
}

// The stored form reads camelCase at the top level, the opposite of the input form, so the two
// readers cannot stand in for each other.
TEST(ConfigJson, StoredConfigReadsBackWithItsOwnTopLevelSpelling) {
  ProjectConfig config;
  // A record that is present but has no members set must be written as an object of nulls; writing
  // plain null would read back as absent and break the equality below.
  config.hooks = HooksConfig{};
  config.research_enabled = true;
  json::Writer w;
  write_json(w, config);
  const std::string text = std::move(w).take();
  EXPECT_EQ(text, R"({"workflow":null,"git":null,"hooks":{"contextWarnings":null,"workflowGuard":null},)"
                  R"("researchEnabled":true,"commitDocs":null,"parallelization":null})");
  json::Reader r(text);
  auto back = read_project_config(r);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, config);

  // Top-level snake_case keys are skipped here without an error, yet the nested "auto_advance" is
  // still taken.
  json::Reader snake(R"({"research_enabled":true,"commit_docs":false,"workflow":{"auto_advance":true}})");
  auto ignored = read_project_config(snake);
  ASSERT_TRUE(ignored);
  EXPECT_FALSE(ignored->research_enabled);
  EXPECT_FALSE(ignored->commit_docs);
  EXPECT_EQ(ignored->workflow, (WorkflowConfig{std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}));
}

TEST(ConfigJson, ArrayFormFillsMembersInOrder) {
  // Two elements for five members: the rest stay absent instead of the short array being refused.
  auto c = deserialize_config_input(R"({"workflow":[true,false]})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->workflow, (WorkflowConfig{true, false, std::nullopt, std::nullopt, std::nullopt}));
  // Top-level order is workflow, git, hooks, research_enabled. The null leaves workflow absent,
  // while the empty array gives a hooks record that is present with nothing set.
  auto top = deserialize_config_input(R"([null,["trunk"],[],true])");
  ASSERT_TRUE(top) << top.error().message();
  EXPECT_EQ(top->git, (GitConfig{"trunk", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(top->hooks, HooksConfig{});
  EXPECT_EQ(top->research_enabled, true);
}

TEST(ConfigJson, Refusals) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n  ", "EOF while parsing a value at line 2 column 2"},
      {"null", "invalid type: null, expected struct ConfigInput at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct ConfigInput at line 1 column 3"},
      {"7", "invalid type: integer `7`, expected struct ConfigInput at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"workflow":{"autoAdvance":true,"auto_advance":false}})",
       "duplicate field `autoAdvance` at line 1 column 46"},
      {R"({"git":null,"git":{}})", "duplicate field `git` at line 1 column 17"},
      {R"({"research_enabled":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 26"},
      {R"({"commit_docs":1})", "invalid type: integer `1`, expected a boolean at line 1 column 16"},
      {R"({"git":{"branchingStrategy":1}})", "invalid type: integer `1`, expected a string at line 1 column 29"},
      {R"({"workflow":"on"})", "invalid type: string \"on\", expected struct WorkflowConfig at line 1 column 16"},
      {R"({"workflow":[true,true,true,true,true,true]})", "trailing characters at line 1 column 39"},
      {R"({"workflow":[true,]})", "trailing comma at line 1 column 19"},
      {R"({"hooks":{},})", "trailing comma at line 1 column 13"},
      {R"({} x)", "trailing characters at line 1 column 4"},
      {R"({"parallelization":tru})", "expected ident at line 1 column 23"},
      {"{\"git\":{\"quickBranchTemplate\":\"\xC0\xAF\"}}", "invalid unicode code point at line 1 column 34"},
  };
  for (const auto& c : cases) EXPECT_EQ(config_error(c.text), c.expected) << c.text;
}

TEST(ConfigJson, UnknownKeysAreSkippedWhateverTheyHold) {
  // Skipped values are held to less than read ones: 10,000 nested arrays, bytes that are not UTF-8
  // and a number beyond a double's range all pass. The known "workflow" key at the end shows that
  // reading resumes correctly after them.
  std::string deep = R"({"plan_check":true,"x":)" + std::string(10'000, '[') + std::string(10'000, ']') +
                     ",\"y\":\"\xFF\xFE\",\"z\":1e999,\"w\":{\"a\":[{},[]]},\"workflow\":null}";
  EXPECT_EQ(config_error(deep), "ok");
  // Skipping still checks the structure: the brace at column 10 cannot close the array.
  EXPECT_EQ(config_error(R"({"x":[1,2})"), "expected `,` or `]` at line 1 column 10");
}

TEST(ConfigJson, SnapshotCarriesConfigThroughTheRoundTrip) {
  ProjectSnapshot s;
  // An empty hooks record and a template holding quotes are the values a round trip could lose,
  // one by turning absent, the other by faulty escaping.
  auto input = deserialize_config_input(R"({"hooks":{},"git":{"quick_branch_template":"q/\"{n}\""}})");
  ASSERT_TRUE(input);
  s.config = ProjectConfig::from_input(*input);
  const auto text = serialize_snapshot(s);
  auto back = deserialize_snapshot(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->config, s.config);
  // Writing the value read back must give the same bytes, not merely an equal value.
  EXPECT_EQ(serialize_snapshot(*back), text);
}

TEST(ConfigJson, RealConfigFilesRead) {
  VESK_NEEDS_REALDATA();
  const auto dir = testing::realdata_dir() / "planning";
  auto photophore = deserialize_config_input(testing::read_file(dir / "photophore/.planning/config.json"));
  ASSERT_TRUE(photophore) << photophore.error().message();
  EXPECT_EQ(photophore->git, (GitConfig{"none", "vesk/phase-{phase}-{slug}", "vesk/{milestone}-{slug}", std::nullopt}));
  // plan_check has no snake_case second spelling: it stays absent.
  EXPECT_EQ(photophore->workflow, (WorkflowConfig{true, std::nullopt, true, true, std::nullopt}));
  EXPECT_EQ(photophore->hooks, (HooksConfig{true, std::nullopt}));
  EXPECT_EQ(photophore->commit_docs, true);

  auto schedoodle = deserialize_config_input(testing::read_file(dir / "schedoodle/.planning/config.json"));
  ASSERT_TRUE(schedoodle) << schedoodle.error().message();
  // Members the file does not set stay absent; no default template is filled in.
  EXPECT_EQ(schedoodle->git, (GitConfig{"none", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(schedoodle->parallelization, true);

  for (const char* name : {"BS2BG", "wp-sudo"}) {
    auto c = deserialize_config_input(testing::read_file(dir / name / ".planning/config.json"));
    ASSERT_TRUE(c) << name << ": " << c.error().message();
    // The whole git record is absent here, which differs from a present record with four absent
    // members.
    EXPECT_FALSE(c->git) << name;
    EXPECT_EQ(c->workflow->research, true) << name;
  }
}

}  // namespace
}  // namespace vesk::parser
