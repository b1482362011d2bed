#include "store/project_repo.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_fixture.h"
#include "support/temp_dir.h"

namespace vesk::store::project_repo {
namespace {

using testing_support::exec_or_throw;
using testing_support::query_int;
using testing_support::query_text;

ProjectRow project(std::string id, std::string name, std::int64_t scanned_at = 1000) {
  ProjectRow p;
  p.id = id;
  p.name = std::move(name);
  p.root_path = "/home/ada/" + id;
  p.planning_path = p.root_path + "/.planning";
  p.next_command = "/vesk-go";
  p.parsed_blob = "{}";
  p.last_scanned_at = scanned_at;
  return p;
}

PhasePlanRow plan(const std::string& project_id, std::string path, std::optional<std::int64_t> completed = {},
                  bool keep_stored_completion = false) {
  return PhasePlanRow{project_id, "1", "Setup", "01", std::move(path), completed, "[]", keep_stored_completion};
}

std::vector<PlanItemRow> items(const std::string& project_id, const std::string& path,
                               std::initializer_list<bool> checked) {
  std::vector<PlanItemRow> out;
  std::int64_t ord = 0;
  for (bool c : checked) {
    out.push_back(PlanItemRow{project_id, path, ord, "item " + std::to_string(ord), c, 10 + ord});
    ++ord;
  }
  return out;
}

class ProjectRepo : public ::testing::Test {
 protected:
  std::string completed_at(const std::string& plan_path) {
    auto stmt = db_.prepare("SELECT completed_at FROM phase_plans WHERE project_id = 'p' AND plan_path = ?1");
    stmt->bind(1, plan_path);
    if (!stmt->step().value()) return "missing";
    return stmt->type(0) == Statement::Type::Null ? "NULL" : stmt->text(0);
  }

  testing::TempDir dir_;
  Connection db_ = testing_support::open_migrated(dir_ / "cache.db");
};

TEST_F(ProjectRepo, UpsertKeepsCreatedAtAndOverwritesTheRest) {
  ProjectRow first = project("p", "Project");
  first.current_milestone_name = "v1";
  first.current_milestone_index = 2;
  first.current_phase_number = "3.1";
  first.current_phase_name = "Build";
  first.milestone_progress_pct = 42.5;
  first.parse_error = "bad";
  first.last_activity_at = 7;
  ASSERT_TRUE(upsert_project(db_, first, {}, 100));

  auto stored = get_project(db_, "p").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(static_cast<const ProjectRow&>(*stored), first);
  EXPECT_EQ(stored->created_at, 100);
  EXPECT_EQ(stored->updated_at, 100);

  ProjectRow second = project("p", "Renamed", 2000);
  ASSERT_TRUE(upsert_project(db_, second, {}, 200));
  stored = get_project(db_, "p").value();
  EXPECT_EQ(static_cast<const ProjectRow&>(*stored), second);
  EXPECT_EQ(stored->created_at, 100);
  EXPECT_EQ(stored->updated_at, 200);

  EXPECT_EQ(get_project(db_, "P").value(), std::nullopt);  // ids match byte for byte
  EXPECT_EQ(get_project(db_, "missing").value(), std::nullopt);
}

// Ids carry 32 bits of a path hash: a second folder that meets a stored id gets a derived id of the same form,
// the same one at every later scan, and the first folder's row is never touched.
TEST_F(ProjectRepo, AnIdHeldByAnotherFolderIsNeverTakenOver) {
  ProjectRow first = project("app-1f03a9c2", "app");
  first.root_path = "/home/ada/one/app";
  ASSERT_TRUE(upsert_project(db_, first, {}, 100));
  auto never_same = [](std::string_view) { return false; };

  auto own = claim_project_id(db_, "app-1f03a9c2", "/home/ada/one/app", never_same);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, "app-1f03a9c2");  // its own folder keeps it
  auto same_by_caller = claim_project_id(db_, "app-1f03a9c2", "/home/ada/link/app",
                                         [](std::string_view stored) { return stored == "/home/ada/one/app"; });
  EXPECT_EQ(same_by_caller.value(), "app-1f03a9c2");  // the caller says it is the same folder (a link)

  auto other = claim_project_id(db_, "app-1f03a9c2", "/home/ada/two/app", never_same);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->size(), std::string("app-1f03a9c2").size());
  EXPECT_EQ(other->substr(0, 4), "app-");
  EXPECT_NE(*other, "app-1f03a9c2");
  EXPECT_EQ(other->find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_EQ(claim_project_id(db_, "app-1f03a9c2", "/home/ada/two/app", never_same).value(), *other);

  ProjectRow second = project(*other, "app");
  second.root_path = "/home/ada/two/app";
  ASSERT_TRUE(upsert_project(db_, second, {}, 200));
  EXPECT_EQ(claim_project_id(db_, "app-1f03a9c2", "/home/ada/two/app", never_same).value(), *other);
  EXPECT_EQ(get_project(db_, "app-1f03a9c2").value()->root_path, "/home/ada/one/app");
  // A third folder on the same id gets yet another one.
  auto third = claim_project_id(db_, "app-1f03a9c2", "/home/ada/three/app", never_same);
  ASSERT_TRUE(third);
  EXPECT_NE(*third, *other);
  EXPECT_NE(*third, "app-1f03a9c2");

  // The first folder is gone, so its row may be taken over: a folder that has a row of its own keeps that row's id
  // (moving onto the first row would give two rows its root path); a folder without a row takes the freed id.
  auto gone_is_free = [](std::string_view stored) { return stored == "/home/ada/one/app"; };
  EXPECT_EQ(claim_project_id(db_, "app-1f03a9c2", "/home/ada/two/app", gone_is_free).value(), *other);
  EXPECT_EQ(claim_project_id(db_, "app-1f03a9c2", "/home/ada/four/app", gone_is_free).value(), "app-1f03a9c2");
}

TEST_F(ProjectRepo, ABlankNextCommandStoresTheDefault) {
  struct Case {
    std::string given, stored;
  };
  for (const auto& c : std::vector<Case>{{"", "/vesk-next"},
                                         {" \t ", "/vesk-next"},
                                         {"\u3000\u00a0", "/vesk-next"},
                                         {" /vesk-plan ", " /vesk-plan "},
                                         {"/vesk-execute 3", "/vesk-execute 3"}}) {
    ProjectRow p = project("p", "P");
    p.next_command = c.given;
    ASSERT_TRUE(upsert_project(db_, p, {}, 1));
    EXPECT_EQ(get_project(db_, "p").value()->next_command, c.stored) << "[" << c.given << "]";
  }
}

TEST_F(ProjectRepo, UpsertReplacesThePlansAndTheirItems) {
  const std::vector<PhasePlanRow> both = {plan("p", "a.md"), plan("p", "b.md")};
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), both, 1));
  ASSERT_TRUE(replace_plan_items(db_, "p", "a.md", items("p", "a.md", {true, false})));
  ASSERT_TRUE(replace_plan_items(db_, "p", "b.md", items("p", "b.md", {true})));
  EXPECT_EQ(query_int(db_, "SELECT COUNT(*) FROM plan_items"), 3);

  const std::vector<PhasePlanRow> only_a = {plan("p", "a.md")};
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), only_a, 2));
  EXPECT_EQ(query_text(db_, "SELECT group_concat(plan_path) FROM phase_plans"), "a.md");
  EXPECT_EQ(query_int(db_, "SELECT updated_at FROM phase_plans"), 2);
  EXPECT_EQ(query_int(db_, "SELECT COUNT(*) FROM plan_items"), 0);  // until the scanner stores them again

  ASSERT_TRUE(replace_plan_items(db_, "p", "a.md", items("p", "a.md", {false, false, true})));
  EXPECT_EQ(query_text(db_, "SELECT group_concat(checked, '') FROM (SELECT checked FROM plan_items ORDER BY ord)"),
            "001");
  EXPECT_EQ(query_int(db_, "SELECT line_no FROM plan_items WHERE ord = 2"), 12);
}

TEST_F(ProjectRepo, FailedWritesLeaveEverythingAsItWas) {
  const std::vector<PhasePlanRow> plans = {plan("p", "a.md")};
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), plans, 1));
  ASSERT_TRUE(replace_plan_items(db_, "p", "a.md", items("p", "a.md", {true, false})));

  // Two items at one position: the second insert fails and the old items stay.
  auto duplicate = items("p", "a.md", {true, true});
  duplicate[1].ord = 0;
  auto replaced = replace_plan_items(db_, "p", "a.md", duplicate);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().kind(), AppError::Kind::Store);
  EXPECT_EQ(query_int(db_, "SELECT COUNT(*) FROM plan_items"), 2);

  // Another project at the same root path: UNIQUE fails, nothing of the new project is kept.
  ProjectRow clash = project("q", "Q");
  clash.root_path = "/home/ada/p";
  const std::vector<PhasePlanRow> clash_plans = {plan("q", "x.md")};
  auto upserted = upsert_project(db_, clash, clash_plans, 2);
  ASSERT_FALSE(upserted);
  EXPECT_NE(upserted.error().message().find("UNIQUE constraint failed: projects.root_path"), std::string::npos);
  EXPECT_EQ(query_int(db_, "SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(query_int(db_, "SELECT COUNT(*) FROM phase_plans"), 1);
  EXPECT_FALSE(db_.in_transaction());

  // A plan list that fails half way (the second plan repeats a path) keeps the stored plans and items.
  const std::vector<PhasePlanRow> repeated = {plan("p", "n.md"), plan("p", "n.md")};
  ASSERT_FALSE(upsert_project(db_, project("p", "Changed"), repeated, 3));
  EXPECT_EQ(get_project(db_, "p").value()->name, "P");
  EXPECT_EQ(query_text(db_, "SELECT group_concat(plan_path) FROM phase_plans"), "a.md");
  EXPECT_EQ(query_int(db_, "SELECT COUNT(*) FROM plan_items"), 2);

  // Items of a plan that does not exist break the foreign key.
  EXPECT_FALSE(replace_plan_items(db_, "p", "none.md", items("p", "none.md", {true})));
}

TEST_F(ProjectRepo, CompletionFollowsTheItems) {
  const std::vector<PhasePlanRow> plans = {plan("p", "all.md"), plan("p", "some.md"), plan("p", "empty.md", 5555)};
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), plans, 1));
  ASSERT_TRUE(replace_plan_items(db_, "p", "all.md", items("p", "all.md", {true, true, true})));
  ASSERT_TRUE(replace_plan_items(db_, "p", "some.md", items("p", "some.md", {true, true, false})));
  for (const char* path : {"all.md", "some.md", "empty.md"}) ASSERT_TRUE(refresh_plan_completion(db_, "p", path, 9000));
  EXPECT_EQ(completed_at("all.md"), "9000");
  EXPECT_EQ(completed_at("some.md"), "NULL");
  EXPECT_EQ(completed_at("empty.md"), "5555");  // no items: the row's own time stays
  EXPECT_TRUE(refresh_plan_completion(db_, "p", "no-such-plan.md", 9000));
}

// Re-scanning a complete plan must not move its completion time to the time of the re-scan.
TEST_F(ProjectRepo, ACompletePlanKeepsItsFirstCompletionTimeAcrossScans) {
  // As the scanner stores a plan: complete when every item is ticked, and then the stored time wins.
  auto scan = [&](std::int64_t seconds, std::initializer_list<bool> checked) {
    const bool complete = std::all_of(checked.begin(), checked.end(), [](bool c) { return c; });
    const std::vector<PhasePlanRow> plans = {
        plan("p", "a.md", complete ? std::optional<std::int64_t>(seconds * 1000) : std::nullopt, complete)};
    ASSERT_TRUE(upsert_project(db_, project("p", "P"), plans, seconds));
    ASSERT_TRUE(replace_plan_items(db_, "p", "a.md", items("p", "a.md", checked)));
    ASSERT_TRUE(refresh_plan_completion(db_, "p", "a.md", seconds * 1000));
  };
  scan(10, {true, true});
  EXPECT_EQ(completed_at("a.md"), "10000");
  scan(20, {true, true});
  EXPECT_EQ(completed_at("a.md"), "10000");
  scan(30, {true, false});  // reopened
  EXPECT_EQ(completed_at("a.md"), "NULL");
  scan(40, {true, true});  // complete again: now
  EXPECT_EQ(completed_at("a.md"), "40000");

  // A plan that gives its own completion time keeps that one.
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), std::vector{plan("p", "a.md", 777)}, 50));
  EXPECT_EQ(completed_at("a.md"), "777");
  // A plan without items that is no longer complete (its summary file went away) loses its time.
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), std::vector{plan("p", "a.md")}, 55));
  EXPECT_EQ(completed_at("a.md"), "NULL");
  // A plan that was dropped and comes back complete starts afresh.
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), std::vector{plan("p", "a.md", 777)}, 58));
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), {}, 60));
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), std::vector{plan("p", "a.md", 70000, true)}, 70));
  EXPECT_EQ(completed_at("a.md"), "70000");
}

TEST_F(ProjectRepo, ListOrderMostRecentFirstThenNameIgnoringCase) {
  ASSERT_TRUE(upsert_project(db_, project("b", "Beta", 500), {}, 1));
  ASSERT_TRUE(upsert_project(db_, project("a", "alpha", 500), {}, 1));
  ASSERT_TRUE(upsert_project(db_, project("c", "Charlie", 400), {}, 1));
  ProjectRow active = project("d", "delta", 100);
  active.last_activity_at = 900;
  ASSERT_TRUE(upsert_project(db_, active, {}, 1));

  std::vector<std::string> ids;
  const auto listed = list_projects(db_).value();
  for (const auto& p : listed) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST_F(ProjectRepo, ARowThatDoesNotReadFailsTheRead) {
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), {}, 1));
  exec_or_throw(db_, "UPDATE projects SET last_scanned_at = 'soon'");
  auto listed = list_projects(db_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), AppError::Kind::Store);
  EXPECT_NE(listed.error().message().find("last_scanned_at"), std::string::npos) << listed.error().message();
  EXPECT_FALSE(get_project(db_, "p"));

  exec_or_throw(db_, "UPDATE projects SET last_scanned_at = 5, milestone_progress_pct = 50");  // INTEGER reads
  EXPECT_EQ(get_project(db_, "p").value()->milestone_progress_pct, 50.0);
}

TEST_F(ProjectRepo, ScanLogRowsAndClearingTheCache) {
  const std::vector<PhasePlanRow> plans = {plan("p", "a.md")};
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), plans, 1));
  ASSERT_TRUE(replace_plan_items(db_, "p", "a.md", items("p", "a.md", {true})));
  ScanLogEntry problem;
  problem.project_id = "p";
  problem.file_path = "/home/ada/p/.planning/STATE.md";
  problem.status = "parseError";
  problem.message = "bad front matter";
  problem.errors_json = R"([{"kind":"frontmatter"}])";
  ASSERT_TRUE(insert_scan_log(db_, problem, 77));
  ASSERT_TRUE(insert_scan_log(db_, ScanLogEntry{}, 78));
  EXPECT_EQ(query_text(db_, "SELECT root_path FROM scan_log WHERE id = 1"), "NULL");
  EXPECT_EQ(query_text(db_, "SELECT errors_json FROM scan_log WHERE id = 1"), problem.errors_json);
  EXPECT_EQ(query_int(db_, "SELECT created_at FROM scan_log WHERE id = 2"), 78);

  exec_or_throw(db_,
                "INSERT INTO sessions (id, source, source_path, project_id, created_at, updated_at) "
                "VALUES ('claude:1', 'claude', '/s.jsonl', 'p', 1, 1)");
  exec_or_throw(db_,
                "INSERT INTO daily_activity (date, session_count, top_project_id, updated_at) "
                "VALUES ('2025-03-07', 1, 'p', 1)");
  ASSERT_TRUE(clear_cache(db_));
  for (const char* table : {"projects", "phase_plans", "plan_items", "scan_log"}) {
    EXPECT_EQ(query_int(db_, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(query_text(db_, "SELECT project_id FROM sessions WHERE id = 'claude:1'"), "NULL");
  EXPECT_EQ(query_text(db_, "SELECT top_project_id FROM daily_activity"), "NULL");
  EXPECT_EQ(query_int(db_, "SELECT session_count FROM daily_activity"), 1);
}

// Thousands of sessions lose their project in one statement, their project-id indexes built again: the rows end
// as the foreign key's action leaves them and every index is back, whole and usable.
TEST_F(ProjectRepo, ClearingManySessionsKeepsTheirRowsAndIndexes) {
  ASSERT_TRUE(upsert_project(db_, project("p", "P"), {}, 1));
  exec_or_throw(
      db_,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
      "INSERT INTO sessions (id, source, source_path, project_id, started_at, created_at, updated_at) "
      "SELECT 'claude:' || i, 'claude', '/s/' || i, CASE WHEN i % 10 = 0 THEN NULL ELSE 'p' END, i * 1000, 1, 1 "
      "FROM n");
  const std::string schema =
      "SELECT group_concat(name || ':' || sql, ';') FROM (SELECT name, sql FROM sqlite_master "
      "WHERE tbl_name = 'sessions' ORDER BY name)";
  const std::string before = query_text(db_, schema);
  ASSERT_TRUE(clear_cache(db_));
  EXPECT_EQ(query_text(db_, schema), before);
  EXPECT_EQ(query_text(db_, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_int(db_, "SELECT COUNT(*) FROM sessions WHERE project_id IS NOT NULL"), 0);
  EXPECT_EQ(query_int(db_,
                      "SELECT COUNT(*) FROM sessions INDEXED BY idx_sessions_unmatched_started "
                      "WHERE project_id IS NULL"),
            6000);
  EXPECT_EQ(query_int(db_, "SELECT COUNT(*) FROM sessions WHERE updated_at = 1"), 6000);
}

TEST(ProjectRepoAsync, ListThroughThePool) {
  testing::TempDir dir;
  Runtime runtime;
  auto pool = Pool::create(dir / "cache.db", runtime);
  ASSERT_TRUE(testing_support::run_sync(runtime, run_migrations(*pool)));
  ASSERT_TRUE(pool->with_connection([](Connection& db) { return upsert_project(db, project("p", "P"), {}, 1); }));
  auto listed = testing_support::run_sync(runtime, interact_list_projects(*pool));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, "p");
}

}  // namespace
}  // namespace vesk::store::project_repo
