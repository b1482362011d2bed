/*
 * Pins the exact JSON text of the query records: key order, null for absent optionals, number
 * formatting and string escaping. The tests build records by hand, mostly with positional braces,
 * and compare the serialized text with a literal, so a reordered field or a renamed key shows up
 * as a mismatch. One test instead stores a project in a temporary query database and checks the
 * record built from that row. Where only a few keys matter, the tests search for fragments or
 * compare the tail of the text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "queries/portfolio.h"
#include "queries/query_fixture.h"
#include "queries/records.h"
#include "store/project_repo.h"

namespace vesk::queries {
namespace {

// Leaves the milestone name, phase number, phase name, parse error and last activity at their
// defaults, so a test can rely on those five keys being written as null until it sets them.
ProjectSummary bare_summary() {
  ProjectSummary s;
  s.id = "app-0a1b2c3d";
  s.name = "app";
  s.root_path = "/home/u/app";
  s.planning_path = "/home/u/app/.planning";
  s.milestone_progress_pct = 37.5;
  s.next_command = "/vesk-next";
  s.last_scanned_at = 1'700'000'000;
  return s;
}

TEST(QueryRecordJson, ProjectSummaryKeepsNullKeysAndFractions) {
  EXPECT_EQ(bare_summary().to_json(),
            R"({"id":"app-0a1b2c3d","name":"app","rootPath":"/home/u/app","planningPath":"/home/u/app/.planning",)"
            R"("currentMilestoneName":null,"currentPhaseNumber":null,"currentPhaseName":null,)"
            R"("milestoneProgressPct":37.5,"nextCommand":"/vesk-next","parseError":null,"lastActivityAt":null,)"
            R"("lastScannedAt":1700000000})");
  ProjectSummary odd = bare_summary();
  // JSON has no notation for NaN, so the key has to stay with a null value.
  odd.milestone_progress_pct = std::numeric_limits<double>::quiet_NaN();
  // The phase number is text: "02.1" keeps its leading zero and is written in quotes.
  odd.current_phase_number = "02.1";
  // A negative time is a real value and must not be taken for an absent one.
  odd.last_activity_at = -1;
  const std::string text = odd.to_json();
  EXPECT_NE(text.find(R"("currentPhaseNumber":"02.1")"), std::string::npos);
  EXPECT_NE(text.find(R"("milestoneProgressPct":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("lastActivityAt":-1)"), std::string::npos);
}

TEST(QueryRecordJson, SummaryFromAStoredRowPassesValuesUnchanged) {
  testing::QueryDb db;
  // The spaces around the name and the command are deliberate: trimming anywhere between the row
  // and the record would fail the comparisons below.
  db.add_project({.id = "p", .name = "  P  ", .milestone_progress_pct = 37.5, .next_command = " /vesk-x "});
  auto stored = store::project_repo::get_project(db.db(), "p");
  // Checks both layers, the read result and the optional row inside it, and stops the test before
  // the double dereference below.
  ASSERT_TRUE(stored && *stored);
  const ProjectSummary s = portfolio::project_summary_from_project(**stored);
  EXPECT_EQ(s.name, "  P  ");
  EXPECT_EQ(s.next_command, " /vesk-x ");
  EXPECT_EQ(s.milestone_progress_pct, 37.5);
  EXPECT_EQ(s.current_milestone_name, std::nullopt);
}

TEST(QueryRecordJson, PortfolioParts) {
  PortfolioProject project{bare_summary(), {{"-86400000", 2}}, 2};
  json::Writer w;
  json::write(w, project);
  // Compares only from the last summary key onwards. The sparkline keys follow it in the same
  // object, which shows that the summary is written flat rather than nested under a key of its
  // own.
  EXPECT_EQ(w.text().substr(w.text().find("\"lastScannedAt\"")),
            R"("lastScannedAt":1700000000,"sessionSparkline7d":[{"date":"-86400000","count":2}],"sessionsLast7d":2})");

  Portfolio portfolio;
  // The last value is 2^64 - 1. Writing it through a signed integer would give -1, and through a
  // double it would lose digits.
  portfolio.stats = {1, 1, 3, 18'446'744'073'709'551'615u};
  portfolio.hidden_projects = {{"h", "H", "/h", "/vesk-next"}};
  portfolio.unmatched_sessions = {2,
                                  "2 unmatched sessions",
                                  1,
                                  1,
                                  {{"claude:x", "claude", "/l/x.jsonl", std::nullopt}, {"codex:y", "codex", "/y", 5}}};
  EXPECT_EQ(portfolio.to_json(),
            R"({"stats":{"projectsTracked":1,"activeMilestones":1,"sessionsToday":3,)"
            R"("tokensToday":18446744073709551615},"projects":[],)"
            R"("hiddenProjects":[{"id":"h","name":"H","rootPath":"/h","nextCommand":"/vesk-next"}],)"
            R"("unmatchedSessions":{"count":2,"label":"2 unmatched sessions","claudeCount":1,"codexCount":1,)"
            R"("recent":[{"id":"claude:x","source":"claude","sourcePath":"/l/x.jsonl","startedAt":null},)"
            R"({"id":"codex:y","source":"codex","sourcePath":"/y","startedAt":5}]}})");
}

TEST(QueryRecordJson, SessionPages) {
  // The numbers 3 to 7 all differ, so swapping two neighbouring fields, such as tokens in and
  // tokens out, changes the text.
  ProjectSessionPage project{{{"claude:a", "claude", "/a.jsonl", 1, std::nullopt, 3, 4, 5, 6, 7, "opus"}}, 9, 2, 1};
  EXPECT_EQ(project.to_json(),
            R"({"rows":[{"id":"claude:a","source":"claude","sourcePath":"/a.jsonl","startedAt":1,"endedAt":null,)"
            R"("durationMs":3,"messageCount":4,"tokensIn":5,"tokensOut":6,"tokenTotal":7,"model":"opus"}],)"
            R"("total":9,"page":2,"pageSize":1})");

  // Each optional is empty here, yet its key must still appear with null, while the counters are
  // written as 0.
  GlobalSessionPage global{{{"codex:b", "codex", std::nullopt, std::nullopt, "/b", std::nullopt, std::nullopt,
                             std::nullopt, 0, 0, 0, 0, std::nullopt}},
                           1,
                           1,
                           100};
  EXPECT_EQ(global.to_json(),
            R"({"rows":[{"id":"codex:b","source":"codex","projectId":null,"projectName":null,"sourcePath":"/b",)"
            R"("startedAt":null,"endedAt":null,"durationMs":null,"messageCount":0,"tokensIn":0,"tokensOut":0,)"
            R"("tokenTotal":0,"model":null}],"total":1,"page":1,"pageSize":100})");
  // Page 7 of 50 rows lies far beyond 12 rows in total. The record reports the numbers it was
  // given and writes an empty array for the rows.
  const GlobalSessionPage empty{{}, 12, 7, 50};
  EXPECT_EQ(empty.to_json(), R"({"rows":[],"total":12,"page":7,"pageSize":50})");
}

TEST(QueryRecordJson, Charts) {
  // A whole average keeps its fraction, so 1500.0 is not shortened to 1500.
  ProjectChartData project{
      {{"2024-06-10", 2}}, {{"2024-06-10", 40}}, {{"2024-06-10", 1500.0}, {"2024-06-11", 0.25}}, {{"2024-W24", 3}}};
  EXPECT_EQ(project.to_json(),
            R"({"sessionsPerDay":[{"date":"2024-06-10","count":2}],"tokensPerDay":[{"date":"2024-06-10","tokens":40}],)"
            R"("averageDurationPerDay":[{"date":"2024-06-10","averageDurationMs":1500.0},)"
            R"({"date":"2024-06-11","averageDurationMs":0.25}],)"
            R"("milestoneVelocity":[{"week":"2024-W24","completedPlans":3}]})");
  // A default record writes four empty arrays, not nulls or missing keys.
  EXPECT_EQ(ProjectChartData{}.to_json(),
            R"({"sessionsPerDay":[],"tokensPerDay":[],"averageDurationPerDay":[],"milestoneVelocity":[]})");

  // The "Other" entry has no project id, so its projectId is null while its name is still written.
  GlobalChartData global{{{"2024-06-10", 1, 2}},
                         {{"2024-06-10", std::nullopt, "Other", 5}, {"2024-06-10", "p", "P", 6}},
                         {{0, 1}},
                         {{0, 4}}};
  EXPECT_EQ(global.to_json(),
            R"({"sessionsPerDayBySource":[{"date":"2024-06-10","claude":1,"codex":2}],)"
            R"("tokensPerDayByProject":[{"date":"2024-06-10","projectId":null,"projectName":"Other","tokens":5},)"
            R"({"date":"2024-06-10","projectId":"p","projectName":"P","tokens":6}],)"
            R"("timeOfDayHistogram":[{"hour":0,"count":1}],"dayOfWeekDistribution":[{"day":0,"count":4}]})");
}

TEST(QueryRecordJson, PhasePanelAndEmptyLists) {
  // The excerpt holds quotes and a newline, which must come out as backslash escapes, while the
  // angle brackets in the item text pass through unescaped.
  PhasePanel panel{"2",
                   "Build",
                   "/p/02-01-PLAN.md",
                   "/p/STATE.md",
                   "line \"one\"\n",
                   1,
                   2,
                   {{"/p/02-01-PLAN.md", 0, "Write <tests>", true, 12}}};
  EXPECT_EQ(panel.to_json(),
            R"({"phaseNumber":"2","phaseName":"Build","planPath":"/p/02-01-PLAN.md","statePath":"/p/STATE.md",)"
            R"("stateExcerpt":"line \"one\"\n","completedItemCount":1,"totalItemCount":2,)"
            R"("items":[{"planPath":"/p/02-01-PLAN.md","ord":0,"text":"Write <tests>","checked":true,"lineNo":12}]})");
  EXPECT_EQ(to_json(std::vector<MilestoneSummary>{}), "[]");
}

TEST(QueryRecordJson, MilestonesWithTheirPhases) {
  // The empty braces in the second phase leave its completion time unset, which gives null. The
  // infinite progress of the second milestone also becomes null, as JSON cannot express it.
  const std::vector<MilestoneSummary> milestones{
      {"v1.0", 50.0, 2, 1, {{"1", "Setup", false, 1'700'000'000'000, 2, 2}, {"2", std::nullopt, true, {}, 0, 3}}},
      {std::nullopt, std::numeric_limits<double>::infinity(), 0, 0, {}}};
  EXPECT_EQ(to_json(milestones),
            R"([{"name":"v1.0","progressPct":50.0,"phaseCount":2,"completedPhaseCount":1,"phases":[)"
            R"({"number":"1","name":"Setup","isCurrent":false,"completedAt":1700000000000,"completedPlanCount":2,)"
            R"("totalPlanCount":2},{"number":"2","name":null,"isCurrent":true,"completedAt":null,)"
            R"("completedPlanCount":0,"totalPlanCount":3}]},)"
            R"({"name":null,"progressPct":null,"phaseCount":0,"completedPhaseCount":0,"phases":[]}])");
}

}  // namespace
}  // namespace vesk::queries
