// The whole road on real files: real planning folders are scanned and real Claude Code and Codex logs (their
// `cwd` rewritten to point into the scanned projects) are indexed into a fresh cache, then every dashboard query
// answers from it. Checks are on facts the inputs fix (how many projects, sessions and phases), not on figures
// copied from a run.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "queries/global.h"
#include "queries/heatmap.h"
#include "queries/portfolio.h"
#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "scan/service.h"
#include "sessions/indexer.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "store/project_repo.h"
#include "support/temp_dir.h"

namespace vesk::queries {
namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// Copies one log, pointing its working folder (the `cwd` values beginning with `from`) at `to`.
void copy_log(const fs::path& source, const fs::path& target, const std::string& from, const std::string& to) {
  fs::create_directories(target.parent_path());
  testing::write_file(target, replace_all(testing::read_file(source), "\"cwd\":\"" + from, "\"cwd\":\"" + to));
}

class WholeRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path real = testing::realdata_dir();
    ASSERT_TRUE(fs::exists(real / "planning")) << real;
    const fs::path work = home.path() / "work";
    for (const char* name : {"schedoodle", "BS2BG", "wp-sudo", "photophore"}) {
      fs::create_directories(work / name);
      fs::copy(real / "planning" / name, work / name, fs::copy_options::recursive);
    }

    const std::string schedoodle = (work / "schedoodle").string();
    for (const auto& entry : fs::directory_iterator(real / "claude" / "sample-project"))
      copy_log(entry.path(), home.path() / ".claude/projects/-work-schedoodle" / entry.path().filename(),
               "/path/to/Demo", schedoodle);
    const std::map<std::string, std::string> codex_cwd = {
        {"/redacted/path/fa3f7eaace", (work / "BS2BG").string()},
        {"/redacted/path/da0ba47443", (work / "wp-sudo").string()},
        {"/redacted/path/59b923df4d", (work / "photophore").string()}};
    // The fifth Codex log keeps its pseudonymised folder, which no project holds: a session that matches no project
    // is not kept.
    for (const auto& entry : fs::directory_iterator(real / "codex/2026/02/23")) {
      const std::string text = testing::read_file(entry.path());
      std::string from = "/redacted/path/ea96e59ed9", to = from;
      for (const auto& [pseudo, project] : codex_cwd)
        if (text.find(pseudo) != std::string::npos) from = pseudo, to = project;
      copy_log(entry.path(), home.path() / ".codex/sessions/2026/02/23" / entry.path().filename(), from, to);
    }

    pool = store::Pool::create(home.path() / "cache.db", runtime);
    auto migrated = pool->with_connection([](store::Connection& db) { return store::migrate_to_latest(db); });
    ASSERT_TRUE(migrated) << migrated.error().debug();

    ProgressSink ignore = [](std::string) -> Result<void> { return {}; };
    auto scanned =
        asio::co_spawn(runtime.executor(), scan::scan_all_roots({work}, home.path(), *pool, ignore), asio::use_future)
            .get();
    ASSERT_TRUE(scanned) << scanned.error().debug();
    auto indexed = sessions::indexer::index_all_sessions(home.path(), *pool, ignore);
    ASSERT_TRUE(indexed) << indexed.error().debug();

    auto projects = pool->with_connection([](store::Connection& db) { return store::project_repo::list_projects(db); });
    ASSERT_TRUE(projects) << projects.error().debug();
    for (const auto& p : *projects) ids[fs::path(p.root_path).filename().string()] = p.id;
  }

  template <class F>
  auto query(F fn) {
    auto result = pool->with_connection(fn);
    EXPECT_TRUE(result) << result.error().debug();
    return result;
  }

  testing::TempDir home;
  Runtime runtime;
  std::shared_ptr<store::Pool> pool;
  std::map<std::string, std::string> ids;  // project folder name → id
};

TEST_F(WholeRoad, EveryQueryAnswersFromScannedProjectsAndIndexedLogs) {
  ASSERT_EQ(ids.size(), 4u);
  const std::string schedoodle = ids.at("schedoodle");

  auto portfolio = asio::co_spawn(runtime.executor(), portfolio::load_portfolio(*pool, home.path(), 1'800'000'000'000),
                                  asio::use_future)
                       .get();
  ASSERT_TRUE(portfolio) << portfolio.error().debug();
  EXPECT_EQ(portfolio->stats.projects_tracked, 4u);
  EXPECT_EQ(portfolio->unmatched_sessions.count, 0u);
  EXPECT_EQ(portfolio->unmatched_sessions.label, "No unmatched sessions");
  EXPECT_EQ(portfolio->to_json().front(), '{');

  auto all = query([](store::Connection& db) {
    return global::list_global_sessions_page(db, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  ASSERT_TRUE(all);
  EXPECT_EQ(all->total, 7);  // one session per log file that matched a project
  for (const auto& row : all->rows) {
    if (row.project_id) {
      EXPECT_TRUE(row.project_name.has_value()) << row.id;
    }
    EXPECT_GE(row.token_total, row.tokens_in + row.tokens_out) << row.id;
  }
  auto codex = query([](store::Connection& db) {
    return global::list_global_sessions_page(db, {.source = "codex"}, std::string("tokenTotal"), std::nullopt,
                                             std::nullopt, std::nullopt);
  });
  ASSERT_TRUE(codex);
  EXPECT_EQ(codex->total, 4);
  auto unmatched = query([](store::Connection& db) {
    return global::list_global_sessions_page(db, {.unmatched_only = true}, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt);
  });
  ASSERT_TRUE(unmatched);
  EXPECT_EQ(unmatched->total, 0);

  auto own = query([&](store::Connection& db) {
    return project_detail::list_project_sessions_page(db, schedoodle, std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt);
  });
  ASSERT_TRUE(own);
  EXPECT_EQ(own->total, 3);  // the three Claude Code logs

  auto charts =
      query([&](store::Connection& db) { return project_charts::load_project_chart_data(db, schedoodle, "all"); });
  ASSERT_TRUE(charts);
  std::int64_t charted = 0;
  for (const auto& d : charts->sessions_per_day) charted += d.count;
  std::int64_t started = 0;
  for (const auto& row : own->rows) started += row.started_at ? 1 : 0;
  EXPECT_EQ(charted, started);

  auto global_charts = query([](store::Connection& db) { return global::load_global_chart_data(db, {}); });
  ASSERT_TRUE(global_charts);
  std::int64_t by_hour = 0;
  for (const auto& h : global_charts->time_of_day_histogram) by_hour += h.count;
  std::int64_t with_start = 0;
  for (const auto& row : all->rows) with_start += row.started_at ? 1 : 0;
  EXPECT_EQ(by_hour, with_start);

  auto heatmap = query([](store::Connection& db) { return queries::heatmap::load_activity_heatmap(db, 90); });
  ASSERT_TRUE(heatmap);
  EXPECT_EQ(heatmap->size(), 90u);

  for (const auto& [name, id] : ids) {
    auto milestones =
        query([&, id = id](store::Connection& db) { return project_detail::load_project_milestones(db, id); });
    ASSERT_TRUE(milestones) << name;
    auto panel = query([&, id = id](store::Connection& db) { return project_detail::load_phase_panel(db, id); });
    ASSERT_TRUE(panel) << name;
    EXPECT_EQ(panel->state_path, (home.path() / "work" / name / ".planning").string() + "/STATE.md");
    EXPECT_GE(panel->total_item_count, panel->completed_item_count) << name;
  }

  // schedoodle's roadmap has 19 phases: every one of them shows up in some milestone. (Its plans name their phase
  // as "01-foundation-and-schema" and so on, which the milestone query does not match to the roadmap's "1": those
  // plan rows follow as phases of their own.)
  auto milestones =
      query([&](store::Connection& db) { return project_detail::load_project_milestones(db, schedoodle); });
  ASSERT_TRUE(milestones);
  std::set<std::string> numbers;
  for (const auto& m : *milestones)
    for (const auto& p : m.phases) numbers.insert(p.number);
  for (int n = 1; n <= 19; ++n) EXPECT_TRUE(numbers.contains(std::to_string(n))) << n;
}

}  // namespace
}  // namespace vesk::queries
