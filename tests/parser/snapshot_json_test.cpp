// Stored snapshot JSON: the exact text the writer produces, the round trip, the reader's defaults and refusals,
// and hostile inputs (truncation, huge strings, deep nesting, bad UTF-8, long numbers).
#include "parser/snapshot_json.h"

#include <string>

#include <gtest/gtest.h>

namespace vesk::parser {
namespace {

// kSampleJson holds the written form of this value, so a change here needs the same change there.
// All top-level fields are set, while some nested optionals stay empty, so both the value form and
// the null form are written.
ProjectSnapshot sample() {
  ProjectSnapshot s;
  s.project_id = "app-1a2b3c4d";
  s.project_name = "App \"One\"";
  s.root_path = "/home/ada/Documents/app";
  s.planning_path = "/home/ada/Documents/app/.planning";
  s.current_milestone = MilestoneIdentity{2, "v1.1 Polish"};
  // The em dash is given as its three UTF-8 bytes. The space after \x94 matters: a hex escape
  // takes in as many hex digits as follow it.
  s.current_phase = PhaseIdentity{"03.1", "Sync \xE2\x80\x94 retry"};
  s.milestone_progress_pct = 100;
  s.roadmap_phases = {RoadmapPhase{"1", "Setup", true, std::string("v1.0"), 2, 2},
                      RoadmapPhase{"2A", "Tab\there", false, std::nullopt, std::nullopt, std::nullopt}};
  PhasePlan plan;
  plan.phase = PhaseIdentity{"03.1", ""};
  plan.plan = "01";
  plan.plan_type = "execute";
  plan.plan_path = "/home/ada/Documents/app/.planning/phases/03.1-sync/03.1-01-PLAN.md";
  plan.completed = true;
  // A time before the epoch checks that completed_at stays signed on the way out and back.
  plan.completed_at = -1500;
  plan.checklist = {PlanChecklistItem{"a/b \\ c", true}, PlanChecklistItem{"ctl \x1f end", false}};
  // The second line number is 2^64 - 1, the largest 64-bit unsigned value. Passing it through a
  // double or a signed integer would change it, and the round trip would then fail.
  plan.items = {PlanItem{0, "first", true, 7}, PlanItem{1, "second", false, 18446744073709551615ull}};
  s.phase_plans = {plan};
  s.state_excerpt = "Phase: 3.1\nStatus: in progress";
  s.next_command = "/vesk-execute-phase 3.1";
  ProjectConfig config;
  // Each switch has three states. Here research is true, planCheck unset and verifier false, and
  // the unset ones must come out as null and not as false.
  config.workflow = WorkflowConfig{true, std::nullopt, false, std::nullopt, true};
  // A present HooksConfig with nothing in it writes an object holding two nulls. The git block is
  // left unset and writes a bare null, so the two cases stay distinct in the stored text.
  config.hooks = HooksConfig{};
  config.commit_docs = false;
  s.config = config;
  s.parse_issues = {ParseIssue{"/home/ada/Documents/app/.planning/config.json", "json",
                               "JSON could not be parsed: trailing characters at line 1 column 3"}};
  return s;
}

constexpr std::string_view kSampleJson =
    R"({"projectId":"app-1a2b3c4d","projectName":"App \"One\"","rootPath":"/home/ada/Documents/app",)"
    R"("planningPath":"/home/ada/Documents/app/.planning","currentMilestone":{"index":2,"name":"v1.1 Polish"},)"
    "\"currentPhase\":{\"number\":\"03.1\",\"name\":\"Sync \xE2\x80\x94 retry\"},"
    R"("milestoneProgressPct":100,"roadmapPhases":[{"number":"1","name":"Setup","completed":true,)"
    R"("milestoneName":"v1.0","completedPlanCount":2,"totalPlanCount":2},{"number":"2A","name":"Tab\there",)"
    R"("completed":false,"milestoneName":null,"completedPlanCount":null,"totalPlanCount":null}],)"
    R"("phasePlans":[{"phase":{"number":"03.1","name":""},"plan":"01","planType":"execute",)"
    R"("planPath":"/home/ada/Documents/app/.planning/phases/03.1-sync/03.1-01-PLAN.md","completed":true,)"
    R"("completedAt":-1500,"checklist":[{"label":"a/b \\ c","completed":true},)"
    R"({"label":"ctl \u001f end","completed":false}],"items":[{"ord":0,"text":"first","checked":true,"lineNo":7},)"
    R"({"ord":1,"text":"second","checked":false,"lineNo":18446744073709551615}]}],)"
    R"("stateExcerpt":"Phase: 3.1\nStatus: in progress","nextCommand":"/vesk-execute-phase 3.1",)"
    R"("config":{"workflow":{"research":true,"planCheck":null,"verifier":false,"autoAdvance":null,)"
    R"("useWorktrees":true},"git":null,"hooks":{"contextWarnings":null,"workflowGuard":null},)"
    R"("researchEnabled":null,"commitDocs":false,"parallelization":null},)"
    R"("parseIssues":[{"filePath":"/home/ada/Documents/app/.planning/config.json","kind":"json",)"
    R"("message":"JSON could not be parsed: trailing characters at line 1 column 3"}]})";

TEST(SnapshotJson, WritesEveryKeyInOrderWithTheStoredEscapes) {
  // The whole string is compared, so a reordered key, an added space or another choice of escape
  // fails even if the JSON means the same.
  EXPECT_EQ(serialize_snapshot(sample()), kSampleJson);
}

TEST(SnapshotJson, RoundTripGivesTheSameSnapshotAndBytes) {
  const auto text = serialize_snapshot(sample());
  auto back = deserialize_snapshot(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, sample());
  // Writing the value again catches a difference that the equality operator might pass over.
  EXPECT_EQ(serialize_snapshot(*back), text);
}

TEST(SnapshotJson, EmptySnapshotWritesNullsAndEmptyLists) {
  ProjectSnapshot empty;
  const auto text = serialize_snapshot(empty);
  // An unset optional is written as a null and its key is kept. Lists are written as [] and
  // strings as "", so the key set doesn't depend on the content.
  EXPECT_EQ(text,
            R"({"projectId":"","projectName":"","rootPath":"","planningPath":"","currentMilestone":null,)"
            R"("currentPhase":null,"milestoneProgressPct":0,"roadmapPhases":[],"phasePlans":[],"stateExcerpt":null,)"
            R"("nextCommand":"","config":null,"parseIssues":[]})");
  auto back = deserialize_snapshot(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, empty);
}

TEST(SnapshotJson, ChecklistAndParseIssueArrays) {
  EXPECT_EQ(write_checklist_items_json({}), "[]");
  EXPECT_EQ(write_checklist_items_json({{"Ship \"it\"", true}}), R"([{"label":"Ship \"it\"","completed":true}])");
  // The reader takes spaces between tokens and keys in either order, though the writer produces
  // neither.
  auto back = read_checklist_items_json(R"( [ {"completed":false,"label":"x"} ] )");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<PlanChecklistItem>{{"x", false}}));
  EXPECT_EQ(write_parse_issues_json({}), "[]");
  EXPECT_EQ(write_parse_issues_json({{"/p/STATE.md", "io", "denied"}}),
            R"([{"filePath":"/p/STATE.md","kind":"io","message":"denied"}])");
}

// A minimal stored text with `fields` spliced in before the required keys.
std::string minimal(std::string_view extra = "", std::string_view plans = "[]") {
  // `extra` goes in right after the opening brace, so a non-empty value must end with its own
  // comma. With no arguments the result is 166 characters long, which the column numbers in the
  // refusal cases depend on. The keys left out are currentMilestone, currentPhase, roadmapPhases,
  // stateExcerpt and config, and the reader accepts their absence.
  return "{" + std::string(extra) +
         R"("projectId":"p","projectName":"P","rootPath":"/r","planningPath":"/r/.planning",)"
         R"("milestoneProgressPct":5,"phasePlans":)" +
         std::string(plans) + R"(,"nextCommand":"/vesk-next","parseIssues":[]})";
}

TEST(SnapshotJson, ReaderFillsDefaultsAndIgnoresUnknownKeys) {
  // Key names match exactly: "project_id" doesn't replace projectId, and "ROOTPATH" with a number
  // would be a type error if it were taken for rootPath. The plan leaves out planPath, completed,
  // completedAt and items, which get defaults, but it must have a checklist.
  auto s = deserialize_snapshot(
      minimal(R"("project_id":"x","future":{"a":[1,2,{"b":null}]},"ROOTPATH":1,)",
              R"([{"phase":{"name":"","number":"1"},"plan":"","planType":"","checklist":[],"extra":true}])"));
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->project_id, "p");
  EXPECT_TRUE(s->roadmap_phases.empty());
  EXPECT_FALSE(s->current_milestone);
  EXPECT_FALSE(s->config);
  ASSERT_EQ(s->phase_plans.size(), 1u);
  EXPECT_EQ(s->phase_plans[0].plan_path, "");
  EXPECT_FALSE(s->phase_plans[0].completed);
  EXPECT_TRUE(s->phase_plans[0].items.empty());
  EXPECT_FALSE(s->phase_plans[0].completed_at);

  // An explicit null and a missing key both give an empty optional, and the second object also has
  // its keys out of order.
  auto phases = deserialize_snapshot(
      minimal(R"("roadmapPhases":[{"number":"1","name":"a","completed":false,"milestoneName":null},)"
              R"({"totalPlanCount":3,"completed":true,"name":"b","number":"2"}],)"));
  ASSERT_TRUE(phases) << phases.error().message();
  EXPECT_EQ(phases->roadmap_phases[0], (RoadmapPhase{"1", "a", false, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(phases->roadmap_phases[1], (RoadmapPhase{"2", "b", true, std::nullopt, std::nullopt, 3}));
}

TEST(SnapshotJson, PositionalFormIsReadToo) {
  // Structs may also be stored as arrays with the fields in the writer's key order: 13 elements
  // for the snapshot, 8 for a plan, and likewise for the structs inside them.
  auto s = deserialize_snapshot(
      R"(["p","P","/r","/r/.planning",[1,"M"],null,7,[],[[["1",""],"01","x"," /p",true,null,[["c",true]],[[0,"t",true,3]]]],null,"/n",null,[]])");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->current_milestone, (MilestoneIdentity{1, "M"}));
  ASSERT_EQ(s->phase_plans.size(), 1u);
  EXPECT_EQ(s->phase_plans[0].items, (std::vector<PlanItem>{{0, "t", true, 3}}));

  // The plan has three elements, yet the length reported is 5. Positions 3 and 4, planPath and
  // completed, fall back to defaults, but completedAt at position 5 has none in this form,
  // although its key may be missing from an object. Column 139 is the plan's closing bracket.
  auto short_plan = deserialize_snapshot(minimal("", R"([[["1",""],"01","x"]])"));
  ASSERT_FALSE(short_plan);
  EXPECT_EQ(short_plan.error().message(),
            "invalid length 5, expected struct PhasePlan with 8 elements at line 1 column 139");
  auto short_snapshot = deserialize_snapshot(R"(["p","P"])");
  ASSERT_FALSE(short_snapshot);
  EXPECT_EQ(short_snapshot.error().message(),
            "invalid length 2, expected struct ProjectSnapshot with 13 elements at line 1 column 9");
}

// Folds success into the text "ok" so that accepted and refused inputs can share one table.
std::string error_of(std::string_view text) {
  auto s = deserialize_snapshot(text);
  return s ? "ok" : s.error().message();
}

TEST(SnapshotJson, RefusalsNameTheFieldAndThePosition) {
  // `text` owns its string because minimal() returns a temporary, which a view would outlive.
  // `expected` can be a view since it points at literals.
  struct Case {
    std::string text;
    std::string_view expected;
  };
  // Columns show when a fault is noticed. A missing field is known at the closing brace, so
  // {"projectName":"P"} reports 19, its full length. A duplicate is reported at the end of the
  // second key, before its value is read: column 35 for stateExcerpt, where the first null still
  // counts as seen. For [true] under config the expected type is WorkflowConfig, because the array
  // is read by position and workflow comes first.
  const Case cases[] = {
      {R"({"projectName":"P"})", "missing field `projectId` at line 1 column 19"},
      {R"({"project_id":"p"})", "missing field `projectId` at line 1 column 18"},
      {minimal("", R"([{"phase":{"number":"1","name":""},"plan":"","planType":""}])"),
       "missing field `checklist` at line 1 column 178"},
      {minimal(R"("stateExcerpt":null,"stateExcerpt":null,)"), "duplicate field `stateExcerpt` at line 1 column 35"},
      {minimal(R"("roadmapPhases":[],"roadmapPhases":[],)"), "duplicate field `roadmapPhases` at line 1 column 35"},
      {minimal(R"("nextCommand":"/x",)"), "duplicate field `nextCommand` at line 1 column 154"},
      {minimal(R"("phasePlans":null,)"), "invalid type: null, expected a sequence at line 1 column 18"},
      {minimal(R"("currentMilestone":{"index":-1,"name":"m"},)"),
       "invalid value: integer `-1`, expected u64 at line 1 column 31"},
      {minimal(R"("currentPhase":"3",)"),
       "invalid type: string \"3\", expected struct PhaseIdentity at line 1 column 19"},
      {minimal(R"("config":[true],)"),
       "invalid type: boolean `true`, expected struct WorkflowConfig at line 1 column 15"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"null", "invalid type: null, expected struct ProjectSnapshot at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct ProjectSnapshot at line 1 column 4"},
      {"42", "invalid type: integer `42`, expected struct ProjectSnapshot at line 1 column 2"},
      {R"("x")", "invalid type: string \"x\", expected struct ProjectSnapshot at line 1 column 3"},
      {minimal() + " x", "trailing characters at line 1 column 168"},
      {minimal() + "}", "trailing characters at line 1 column 167"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
  // Spaces, tabs and line breaks are accepted around the value, in contrast to the trailing "x"
  // and "}" above.
  EXPECT_EQ(error_of(" \n\t" + minimal() + "\r\n "), "ok");
}

TEST(SnapshotJson, ProgressPercentIsAnUnsignedByte) {
  struct Case {
    std::string_view value, expected;
  };
  // The limit is on both range and kind of number: 5e1 is refused as floating point although it
  // equals 50. The 40-digit integer is too large for 64 bits, so it is reported as a double with
  // rounded digits.
  const Case cases[] = {
      {"255", "ok"},
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"50.5", "invalid type: floating point `50.5`, expected u8"},
      {"5e1", "invalid type: floating point `50.0`, expected u8"},
      {"1234567890123456789012345678901234567890", "invalid type: floating point `1.2345678901234568e39`, expected u8"},
  };
  for (const auto& c : cases) {
    // The value under test comes before the valid one from minimal(), so its own error is met
    // first.
    const auto text = minimal("\"milestoneProgressPct\":" + std::string(c.value) + ",");
    std::string got = error_of(text);
    // The required key is then repeated by minimal(): a good value reaches the duplicate check.
    if (got.rfind("duplicate field `milestoneProgressPct`", 0) == 0) got = "ok";
    // Cuts off the position, which varies with the length of the value. For "ok" find() returns
    // npos and substr() keeps the whole string.
    EXPECT_EQ(got.substr(0, got.find(" at line")), c.expected) << c.value;
  }
}

TEST(SnapshotJson, HostileInputsFailCleanlyOrAreSkipped) {
  const std::string text = serialize_snapshot(sample());
  // Each prefix lacks at least the last brace, so it must be refused wherever the cut falls, even
  // inside an escape or a character. The line is 1 in each message because the writer escapes line
  // breaks within strings.
  for (std::size_t n = 0; n < text.size(); n += 7) {
    auto s = deserialize_snapshot(std::string_view(text).substr(0, n));
    ASSERT_FALSE(s) << n;
    EXPECT_NE(s.error().message().find(" at line 1 column "), std::string::npos) << s.error().message();
  }

  ProjectSnapshot big;
  // One string of 10 MiB, 10,485,760 bytes, must pass without hitting a length limit.
  big.state_excerpt = std::string(10 * 1024 * 1024, 'z');
  auto back = deserialize_snapshot(serialize_snapshot(big));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->state_excerpt->size(), 10u * 1024 * 1024);

  // The 10,000 levels sit under an unknown key, so they are skipped and not stored. A skip that
  // used a stack frame for each level could overflow the stack here.
  const std::string deep = "\"deep\":" + std::string(10'000, '[') + std::string(10'000, ']') + ",";
  EXPECT_EQ(error_of(minimal(deep)), "ok");
  std::string deep_objects = "\"deep\":";
  for (int i = 0; i < 10'000; ++i) deep_objects += "{\"k\":";
  EXPECT_EQ(error_of(minimal(deep_objects + "1" + std::string(10'000, '}') + ",")), "ok");
  // The same objects are left open this time. The column is the last character: 1 for the brace, 7
  // for "deep": and 10,000 times 5 for {"k": make 50008.
  EXPECT_EQ(error_of("{" + deep_objects), "EOF while parsing a value at line 1 column 50008");

  // \xC3 opens a two-byte character, but the closing quote follows. The error is placed at that
  // quote, column 22.
  EXPECT_EQ(error_of(minimal("\"stateExcerpt\":\"caf\xC3\",")), "invalid unicode code point at line 1 column 22");
  // The same bytes under an unknown key pass, since the text of a skipped string isn't checked as
  // UTF-8.
  EXPECT_EQ(error_of(minimal("\"skipped\":\"caf\xC3\",")), "ok");
}

}  // namespace
}  // namespace vesk::parser
