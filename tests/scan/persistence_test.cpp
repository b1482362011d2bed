// Snapshot persistence: the project row, phase plans, items, completion times and scan-log rows one store writes.
#include "scan/persistence.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "scan/scan_fixture.h"
#include "settings/settings.h"

namespace vesk::scan::persistence {
namespace {

namespace fs = std::filesystem;
using scan_testing::ScanEnv;

parser::PlanItem item(std::uint64_t ord, bool checked) {
  return parser::PlanItem{ord, "item " + std::to_string(ord), checked, 10 + ord};
}

// Plans built here share phase "1" with an empty name and plan "01", so the path is what tells
// their rows apart. completed and completed_at are what a summary would supply; they are
// independent of the items' checked states, so a test can make the two disagree.
parser::PhasePlan plan(std::string path, std::vector<parser::PlanItem> items, bool completed = false,
                       std::optional<std::int64_t> completed_at = std::nullopt) {
  parser::PhasePlan p;
  p.phase = {"1", ""};
  p.plan = "01";
  p.plan_type = "execute";
  p.plan_path = std::move(path);
  p.completed = completed;
  p.completed_at = completed_at;
  p.items = std::move(items);
  // The checklist is derived from the items, so the two lists of one plan cannot disagree.
  for (const auto& i : p.items) p.checklist.push_back({i.text, i.checked});
  return p;
}

// The three inputs of one store, agreeing with each other. The constructor copies the id, name and
// paths into the snapshot once; a test that later changes the candidate has to change the
// snapshot's paths too, as stored_at does below.
struct Stored {
  scan::ProjectCandidate candidate{"/home/u/work/app", "/home/u/work/app/.planning"};
  scan::ProjectIdentity identity{"app-00000001", "app"};
  parser::ProjectSnapshot snapshot;
  Stored() {
    snapshot.project_id = identity.id;
    snapshot.project_name = identity.name;
    snapshot.root_path = candidate.root_path.string();
    snapshot.planning_path = candidate.planning_path.string();
    snapshot.current_milestone = parser::MilestoneIdentity{2, "Beta"};
    snapshot.current_phase = parser::PhaseIdentity{"3", "Build"};
    // Deliberately above 100: the row reads back as 150.0, so the value is stored without being
    // cut to a percentage range.
    snapshot.milestone_progress_pct = 150;
    snapshot.next_command = "/vesk-execute-phase 3";
  }
};

// On success the result holds the id the project was stored under, which may differ from
// s.identity.id when that id is already taken by another folder.
Result<std::string> store(ScanEnv& env, const Stored& s) {
  return env.run(persist_snapshot(env.pool(), s.candidate, s.identity, s.snapshot));
}

TEST(Persistence, ProjectRowFromTheSnapshot) {
  ScanEnv env;
  Stored s;
  // The clock is read on both sides of the store, so the scan time can be checked as a range
  // instead of an exact second.
  const auto before = settings::now_unix_seconds();
  ASSERT_TRUE(store(env, s));
  const auto after = settings::now_unix_seconds();
  const std::string where = " FROM projects WHERE id = 'app-00000001'";
  EXPECT_EQ(env.text("SELECT name || '|' || root_path || '|' || planning_path" + where),
            "app|/home/u/work/app|/home/u/work/app/.planning");
  // In SQL, || gives NULL as soon as one operand is NULL, so a single unset column would spoil the
  // whole text. The expected value is "Beta", 2, "3" and "Build" run together.
  EXPECT_EQ(env.text("SELECT current_milestone_name || current_milestone_index || current_phase_number || "
                     "current_phase_name" +
                     where),
            "Beta23Build");
  EXPECT_EQ(env.text("SELECT typeof(milestone_progress_pct) || milestone_progress_pct" + where), "real150.0");
  EXPECT_EQ(env.text("SELECT next_command" + where), "/vesk-execute-phase 3");
  // env.text shows an SQL NULL as the word NULL. Without parse issues there is neither a
  // parse_error nor a scan_log row.
  EXPECT_EQ(env.text("SELECT parse_error" + where), "NULL");
  EXPECT_EQ(env.text("SELECT last_activity_at" + where), "NULL");
  EXPECT_GE(env.number("SELECT last_scanned_at" + where), before);
  EXPECT_LE(env.number("SELECT last_scanned_at" + where), after);  // seconds, not milliseconds
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM scan_log"), 0);
  EXPECT_EQ(env.text("SELECT json_extract(parsed_blob, '$.projectId')" + where), "app-00000001");

  // Blank command, no milestone or phase.
  s.snapshot.next_command = "  \t";
  // The same project is stored again without these values, so this also checks that the old ones
  // are cleared and not kept from the first store.
  s.snapshot.current_milestone.reset();
  s.snapshot.current_phase.reset();
  ASSERT_TRUE(store(env, s));
  // A command of nothing but blanks counts as absent, and the default command is stored in its
  // place.
  EXPECT_EQ(env.text("SELECT next_command" + where), "/vesk-next");
  // COALESCE returns its first operand that is not NULL, so "all null" comes back only if all four
  // columns are NULL.
  EXPECT_EQ(env.text("SELECT COALESCE(current_milestone_name, current_milestone_index, current_phase_number, "
                     "current_phase_name, 'all null')" +
                     where),
            "all null");
}

// Two folders whose ids meet (a forced collision of the 32-bit hash): the second is stored under a derived id with
// its plans and snapshot, and the first one's row keeps its folder. The same folder reached through a link is the
// same project and keeps the id.
TEST(Persistence, AnIdCollisionStoresTheSecondFolderUnderItsOwnId) {
  ScanEnv env;
  const fs::path one = env.home() / "one" / "app";
  const fs::path two = env.home() / "two" / "app";
  // These folders really exist, unlike the /home/u paths of the other tests: that two paths lead
  // to one folder through a link can only be settled on disk.
  fs::create_directories(one / ".planning");
  fs::create_directories(two / ".planning");
  fs::create_directory_symlink(env.home() / "one", env.home() / "link");
  // Each call keeps the identity app-00000001 from Stored, whatever the root, and that is the
  // forced collision. The candidate and the snapshot paths are replaced together because the
  // constructor has already copied the old ones.
  auto stored_at = [&](const fs::path& root) {
    Stored s;
    s.candidate = {root, root / ".planning"};
    s.snapshot.root_path = root.string();
    s.snapshot.planning_path = (root / ".planning").string();
    s.snapshot.phase_plans = {plan((root / ".planning/phases/01-PLAN.md").string(), {item(0, true)})};
    return s;
  };
  ASSERT_EQ(store(env, stored_at(one)), "app-00000001");
  const auto second = store(env, stored_at(two));
  ASSERT_TRUE(second);

  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 2);
  EXPECT_EQ(env.text("SELECT root_path FROM projects WHERE id = 'app-00000001'"), one.string());
  // This reads a single id, so it depends on the count of two checked above.
  const std::string other = env.text("SELECT id FROM projects WHERE id <> 'app-00000001'");
  // The derived id keeps the form of the given one: the same length and the "app-" prefix. rfind
  // with position 0 tests the start of the text and nothing further along.
  EXPECT_EQ(other.size(), std::string("app-00000001").size());
  EXPECT_EQ(other.rfind("app-", 0), 0u);
  EXPECT_EQ(*second, other) << "the caller learns the id the folder is stored under";
  const std::string where = " WHERE id = '" + other + "'";
  EXPECT_EQ(env.text("SELECT root_path FROM projects" + where), two.string());
  // The snapshot was handed in with project_id app-00000001, so the derived id has to be written
  // into the JSON and the plan and item rows, not just into the project's key.
  EXPECT_EQ(env.text("SELECT json_extract(parsed_blob, '$.projectId') FROM projects" + where), other);
  EXPECT_EQ(env.text("SELECT project_id FROM phase_plans WHERE plan_path LIKE '%/two/%'"), other);
  EXPECT_EQ(env.text("SELECT project_id FROM plan_items WHERE plan_path LIKE '%/two/%'"), other);
  EXPECT_EQ(env.text("SELECT project_id FROM phase_plans WHERE plan_path LIKE '%/one/%'"), "app-00000001");

  // Stored again: each keeps its id; the first folder through a link is still the first project.
  ASSERT_TRUE(store(env, stored_at(two)));
  ASSERT_TRUE(store(env, stored_at(env.home() / "link" / "app")));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 2);
  EXPECT_EQ(env.text("SELECT root_path FROM projects" + where), two.string());
  // The id stays, but root_path takes the spelling of the latest store, here the one through the
  // link.
  EXPECT_EQ(env.text("SELECT root_path FROM projects WHERE id = 'app-00000001'"),
            (env.home() / "link" / "app").string());
}

TEST(Persistence, IssuesBecomeScanLogRows) {
  ScanEnv env;
  Stored s;
  s.snapshot.parse_issues = {{"/p/ROADMAP.md", "io", "No such file or directory (os error 2)"},
                             {"/p/STATE.md", "frontmatter", "frontmatter could not be parsed: x"},
                             {"/p/config.json", "json", "JSON could not be parsed: y"}};
  ASSERT_TRUE(store(env, s));
  // The project row has room for one message and takes that of the first issue.
  EXPECT_EQ(env.text("SELECT parse_error FROM projects"), "No such file or directory (os error 2)");
  EXPECT_EQ(env.column("SELECT file_path || ' ' || message FROM scan_log ORDER BY id"),
            (std::vector<std::string>{"/p/ROADMAP.md No such file or directory (os error 2)",
                                      "/p/STATE.md frontmatter could not be parsed: x",
                                      "/p/config.json JSON could not be parsed: y"}));
  // Each issue has its own row, but errors_json holds the complete list in every one of them, so
  // DISTINCT leaves a single value.
  EXPECT_EQ(env.column("SELECT DISTINCT errors_json FROM scan_log"),
            (std::vector<std::string>{
                R"j([{"filePath":"/p/ROADMAP.md","kind":"io","message":"No such file or directory (os error 2)"},)j"
                R"j({"filePath":"/p/STATE.md","kind":"frontmatter","message":"frontmatter could not be parsed: x"},)j"
                R"j({"filePath":"/p/config.json","kind":"json","message":"JSON could not be parsed: y"}])j"}));
  EXPECT_EQ(env.text("SELECT DISTINCT project_id || '|' || root_path || '|' || planning_path || '|' || status "
                     "FROM scan_log"),
            "app-00000001|/home/u/work/app|/home/u/work/app/.planning|parseError");
  // A second store appends rows; it never removes the old ones.
  ASSERT_TRUE(store(env, s));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM scan_log"), 6);
}

TEST(Persistence, SecondStoreKeepsCreationAndReplacesPlans) {
  ScanEnv env;
  Stored s;
  s.snapshot.phase_plans = {plan("/p/a-PLAN.md", {item(0, false)}), plan("/p/b-PLAN.md", {item(0, true)})};
  ASSERT_TRUE(store(env, s));
  // Two stores can fall within the same second, so the times are set back to 1 to make a rewrite
  // visible. last_activity_at gets 99 to show that a snapshot without an activity time clears it.
  env.exec("UPDATE projects SET created_at = 1, updated_at = 1, last_scanned_at = 1, last_activity_at = 99");
  // Compared with the first store, plan b is gone, item 0 of plan a is now checked and item 1 is
  // new.
  s.snapshot.phase_plans = {plan("/p/a-PLAN.md", {item(0, true), item(1, false)})};
  ASSERT_TRUE(store(env, s));
  EXPECT_EQ(env.number("SELECT created_at FROM projects"), 1);
  EXPECT_GT(env.number("SELECT updated_at FROM projects"), 1);
  EXPECT_GT(env.number("SELECT last_scanned_at FROM projects"), 1);
  EXPECT_EQ(env.text("SELECT last_activity_at FROM projects"), "NULL");
  EXPECT_EQ(env.column("SELECT plan_path FROM phase_plans"), (std::vector<std::string>{"/p/a-PLAN.md"}));
  EXPECT_EQ(env.column("SELECT plan_path || ':' || ord || ':' || text || ':' || checked || ':' || line_no "
                       "FROM plan_items ORDER BY ord"),
            (std::vector<std::string>{"/p/a-PLAN.md:0:item 0:1:10", "/p/a-PLAN.md:1:item 1:0:11"}));
  EXPECT_EQ(env.text("SELECT checklist_json FROM phase_plans"),
            R"([{"label":"item 0","completed":true},{"label":"item 1","completed":false}])");
}

TEST(Persistence, CompletionTimes) {
  ScanEnv env;
  Stored s;
  // A plan with neither path nor number, for which the store has to make up a path from the phase
  // and the plan's position.
  parser::PhasePlan made_up = plan("", {item(0, true)});
  made_up.phase.number = "3";
  made_up.plan = "";
  s.snapshot.phase_plans = {
      plan("/p/all-checked", {item(0, true), item(1, true)}),
      plan("/p/all-checked-with-summary", {item(0, true)}, true, 5),
      plan("/p/one-open", {item(0, true), item(1, false)}, true, 5),
      plan("/p/no-items-summary", {}, true, 1234),
      plan("/p/no-items-completed", {}, true),
      plan("/p/no-items-open", {}, false),
  };
  // Index 1 makes it the second plan, and positions in made-up paths count from one, hence
  // "plan-unknown-2" below. The two plans without items stay last, where the end of this test
  // finds them.
  s.snapshot.phase_plans.insert(s.snapshot.phase_plans.begin() + 1, made_up);
  // Plan completion is kept in milliseconds, whereas the project row's scan time is in seconds.
  const auto before = now_unix_millis();
  ASSERT_TRUE(store(env, s));
  const auto after = now_unix_millis();
  auto completed = [&](const std::string& path) {
    return env.text("SELECT completed_at FROM phase_plans WHERE plan_path = '" + path + "'");
  };
  // This plan's completed flag is false; having all its items checked is enough, and it gets the
  // time of the store.
  const auto all_checked = std::stoll(completed("/p/all-checked"));
  EXPECT_GE(all_checked, before);
  EXPECT_LE(all_checked, after);
  // The repository keeps a complete plan's time instead of moving it to each store's time.
  EXPECT_EQ(completed("/p/all-checked-with-summary"), "5");
  // One open item outweighs the summary: the plan came in as completed with time 5 and is still
  // stored as open.
  EXPECT_EQ(completed("/p/one-open"), "NULL");
  EXPECT_EQ(completed("/p/no-items-summary"), "1234");
  // With no items to go by, the completed flag decides. It is set here without a time, so the time
  // of the store is used.
  const auto now_completed = std::stoll(completed("/p/no-items-completed"));
  EXPECT_GE(now_completed, before);
  EXPECT_LE(now_completed, after);
  EXPECT_EQ(completed("/p/no-items-open"), "NULL");
  // The second plan without a path gets a made-up one and no items.
  EXPECT_EQ(completed("phase-3/plan-unknown-2"), "NULL");
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM plan_items WHERE plan_path = 'phase-3/plan-unknown-2'"), 0);
  // The phase name is stored as an empty text, not as NULL, which would have turned the whole
  // concatenation into NULL.
  EXPECT_EQ(env.text("SELECT phase_name || '|' || plan_number FROM phase_plans WHERE plan_path = '/p/one-open'"),
            "|01");

  // A later store keeps every finished plan's time; a plan whose summary went away is open again.
  s.snapshot.phase_plans.back().completed = false;                              // no-items-open stays open
  s.snapshot.phase_plans[s.snapshot.phase_plans.size() - 2].completed = false;  // no-items-completed: summary gone
  ASSERT_TRUE(store(env, s));
  EXPECT_EQ(std::stoll(completed("/p/all-checked")), all_checked);
  EXPECT_EQ(completed("/p/no-items-completed"), "NULL");
  EXPECT_EQ(completed("/p/no-items-summary"), "1234");
}

TEST(Persistence, OnePlansItemsFailingIsLoggedAndTheRestStored) {
  ScanEnv env;
  Stored s;
  // Both items of /p/dup have ord 0, which breaks a UNIQUE constraint on the item rows. The store
  // still succeeds as a whole, and the other plan is unaffected.
  s.snapshot.phase_plans = {plan("/p/dup", {item(0, true), item(0, false)}), plan("/p/fine", {item(0, false)})};
  s.snapshot.parse_issues = {{"/p/x", "io", "boom"}};
  ASSERT_TRUE(store(env, s));
  // The failure found while storing is logged ahead of the issues the snapshot brought with it.
  EXPECT_EQ(env.column("SELECT file_path FROM scan_log ORDER BY id"), (std::vector<std::string>{"/p/dup", "/p/x"}));
  EXPECT_NE(env.text("SELECT message FROM scan_log WHERE file_path = '/p/dup'").find("UNIQUE"), std::string::npos);
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM plan_items WHERE plan_path = '/p/fine'"), 1);
  // Not even the first of the two items stays, so a plan's items are stored all together or not at
  // all.
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM plan_items WHERE plan_path = '/p/dup'"), 0);
}

// A store is one transaction: when its last step (a scan-log row) fails, nothing of it stays, and the project keeps
// what its previous store wrote.
TEST(Persistence, AFailedStoreLeavesNothingOfItBehind) {
  ScanEnv env;
  Stored s;
  s.snapshot.phase_plans = {plan("/p/a", {item(0, true), item(1, false)})};
  ASSERT_TRUE(store(env, s));
  const std::string before = env.text("SELECT updated_at || name || parsed_blob FROM projects");

  // Created after the first store, so that one goes through. RAISE(ABORT) makes the next scan_log
  // insert fail with this text, which then has to reach the caller unchanged.
  env.exec(
      "CREATE TRIGGER refuse_scan_log BEFORE INSERT ON scan_log BEGIN SELECT RAISE(ABORT, 'scan log refused'); END");
  s.snapshot.project_name = "renamed";
  s.snapshot.phase_plans = {plan("/p/b", {item(0, false)})};
  // Without an issue no scan_log row would be written and the trigger would never fire. The new
  // name and plan path above make any leftover of the failed store visible.
  s.snapshot.parse_issues = {{"/p/x", "io", "boom"}};
  auto failed = store(env, s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "scan log refused");
  EXPECT_EQ(env.text("SELECT updated_at || name || parsed_blob FROM projects"), before);
  EXPECT_EQ(env.column("SELECT plan_path FROM phase_plans"), (std::vector<std::string>{"/p/a"}));
  EXPECT_EQ(env.column("SELECT plan_path || ord FROM plan_items ORDER BY ord"),
            (std::vector<std::string>{"/p/a0", "/p/a1"}));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM scan_log"), 0);
}

// The row keeps the phase a plan names ("08"), the stored snapshot the front matter's own text.
TEST(Persistence, PlanRowsKeepThePhaseTheirFrontMatterNames) {
  ScanEnv env;
  Stored s;
  s.snapshot.phase_plans = {plan("/p/a-PLAN.md", {}), plan("/p/b-PLAN.md", {}), plan("/p/c-PLAN.md", {})};
  s.snapshot.phase_plans[0].phase.number = "08-keyboard-admin-bar";
  s.snapshot.phase_plans[1].phase.number = "08-";
  s.snapshot.phase_plans[2].phase.number = "2.1";
  ASSERT_TRUE(store(env, s));
  // The number is the part before the dash: "08-keyboard-admin-bar" gives "08". "08-" has nothing
  // after its dash and stays whole, as does "2.1", which has no dash.
  EXPECT_EQ(env.column("SELECT phase_number FROM phase_plans ORDER BY plan_path"),
            (std::vector<std::string>{"08", "08-", "2.1"}));
  EXPECT_NE(env.text("SELECT parsed_blob FROM projects").find("\"number\":\"08-keyboard-admin-bar\""),
            std::string::npos);
}

TEST(Persistence, RowBuildersReadTheStoredJson) {
  // Two ways to be unusable: the first text is not JSON at all, the second is valid JSON but an
  // array where the snapshot is an object. Both come back as a Store error.
  EXPECT_EQ(build_phase_plan_rows("x", "{not json", 0).error().kind(), AppError::Kind::Store);
  EXPECT_EQ(build_plan_item_sets("x", "[]").error().kind(), AppError::Kind::Store);
}

}  // namespace
}  // namespace vesk::scan::persistence
