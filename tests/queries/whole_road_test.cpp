// The whole road on real files: real planning folders are scanned and real Claude Code and Codex logs (their
// `cwd` rewritten to point into the scanned projects) are indexed into a fresh cache, then every dashboard query
// answers from it. The expected figures are what a user sees, counted by reading the files: plan files and their
// summaries under each `phases` folder, the roadmaps' phase headings, the STATE.md labels, and the usage objects
// of the logs.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "queries/global_charts.h"
#include "queries/global_sessions.h"
#include "queries/heatmap.h"
#include "queries/portfolio.h"
#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "scan/service.h"
#include "sessions/indexer.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "store/project_repo.h"
#include "support/realdata.h"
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
    VESK_NEEDS_REALDATA();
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

// One phase of the milestone timeline as the page shows it.
struct Phase {
  std::string number;
  std::optional<std::string> name;
  std::int64_t done = 0, total = 0;
  bool current = false;
  friend bool operator==(const Phase&, const Phase&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Phase& p) {
    return os << p.number << " \"" << p.name.value_or("<null>") << "\" " << p.done << "/" << p.total
              << (p.current ? " current" : "");
  }
};

std::vector<Phase> phases_of(const MilestoneSummary& m) {
  std::vector<Phase> out;
  for (const auto& p : m.phases)
    out.push_back({p.number, p.name, p.completed_plan_count, p.total_plan_count, p.is_current});
  return out;
}

// A portfolio card (and the tray's bar): milestone, phase, percent and next command.
struct Card {
  std::optional<std::string> milestone, phase_number, phase_name;
  double percent = 0;
  std::string next_command;
  friend bool operator==(const Card&, const Card&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Card& c) {
    return os << c.milestone.value_or("<null>") << " | " << c.phase_number.value_or("<null>") << " "
              << c.phase_name.value_or("<null>") << " | " << c.percent << " | " << c.next_command;
  }
};

// The token sums of one session.
struct Tokens {
  std::int64_t in = 0, out = 0;
  friend bool operator==(const Tokens&, const Tokens&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Tokens& t) { return os << t.in << "/" << t.out; }
};

TEST_F(WholeRoad, EveryQueryAnswersFromScannedProjectsAndIndexedLogs) {
  ASSERT_EQ(ids.size(), 4u);
  const std::string schedoodle = ids.at("schedoodle");

  auto portfolio = asio::co_spawn(runtime.executor(), portfolio::load_portfolio(*pool, home.path(), 1'800'000'000'000),
                                  asio::use_future)
                       .get();
  ASSERT_TRUE(portfolio) << portfolio.error().debug();
  EXPECT_EQ(portfolio->stats.projects_tracked, 4u);
  EXPECT_EQ(portfolio->stats.active_milestones, 4u);
  EXPECT_EQ(portfolio->unmatched_sessions.count, 0u);
  EXPECT_EQ(portfolio->unmatched_sessions.label, "No unmatched sessions");

  // The portfolio cards (and the tray's bars): milestone, phase, percent and next command of each project.
  std::map<std::string, Card> cards;
  for (const auto& p : portfolio->projects) {
    const auto& s = p.summary;
    cards[fs::path(s.root_path).filename().string()] = {s.current_milestone_name, s.current_phase_number,
                                                        s.current_phase_name, s.milestone_progress_pct, s.next_command};
  }
  // schedoodle: STATE.md says "Status: Complete" (no current phase) and names the milestone "milestone", which is
  // the roadmap's default entry. BS2BG: its front matter names "MVP" and holds percent 100; its body's phase is
  // prose. wp-sudo: no front matter; the body's "Phase: 8 (…)" and the roadmap's "Milestone:" label; 23 of its 28
  // plan files have a summary. photophore: no milestone anywhere, so the default entry, not a bullet of its
  // "Phases" section; phase 1 from the body, 0 of 4 roadmap checkboxes.
  EXPECT_EQ(cards.at("schedoodle"), (Card{"Milestone", std::nullopt, std::nullopt, 100, "/vesk-execute-phase 19"}));
  EXPECT_EQ(cards.at("BS2BG"), (Card{"MVP", std::nullopt, std::nullopt, 100, "/vesk-next"}));
  EXPECT_EQ(cards.at("wp-sudo"),
            (Card{"v2.14", "8", "Keyboard Navigation + Admin Bar Interaction E2E", 82, "/vesk-execute-phase 8"}));
  EXPECT_EQ(cards.at("photophore"),
            (Card{"Milestone", "1", "Foundations \xE2\x80\x94 Audit Log and Trust Store", 0, "/vesk-execute-phase 1"}));

  auto milestones_of = [&](const std::string& name) {
    auto m = query([&](store::Connection& db) { return project_detail::load_project_milestones(db, ids.at(name)); });
    return m ? *m : std::vector<MilestoneSummary>{};
  };

  // schedoodle: 19 roadmap phases, each once, with the roadmap's names and the plan files' counts (every plan has
  // its summary); nothing is current, so all 19 count and the milestone is at 100 %.
  {
    const auto m = milestones_of("schedoodle");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].name, "Milestone");
    const std::vector<std::pair<std::string, std::int64_t>> roadmap = {
        {"Foundation and Schema", 1},
        {"Execution Engine", 2},
        {"Management API and Scheduling", 2},
        {"Resilience and Observability", 2},
        {"Notification", 2},
        {"Agent Enabled Flag and Schedule Controls", 2},
        {"Natural Language Schedule Parsing", 2},
        {"Enhanced Health Monitoring", 2},
        {"Agent Tool Use with Built-in and Custom Tools", 3},
        {"API Security and Hardening", 2},
        {"Data Integrity and Execution Lifecycle", 2},
        {"LLM Concurrency Limits and Graceful Shutdown", 2},
        {"CI/CD Pipeline", 1},
        {"MCP Server for Claude Code Integration", 2},
        {"Telegram Notification Channel", 2},
        {"Telegram NLP Control", 2},
        {"Code Refactoring and Cleanup", 2},
        {"Telegram Agent Lifecycle Management", 2},
        {"Expand Eval Suite", 2}};
    std::vector<Phase> expected;
    for (std::size_t i = 0; i < roadmap.size(); ++i)
      expected.push_back({std::to_string(i + 1), roadmap[i].first, roadmap[i].second, roadmap[i].second, false});
    EXPECT_EQ(phases_of(m[0]), expected);
    EXPECT_EQ(m[0].phase_count, 19);
    EXPECT_EQ(m[0].completed_phase_count, 19);
    EXPECT_EQ(m[0].progress_pct, 100.0);
  }

  // wp-sudo: the roadmap lists phases 6-8 (under its "Milestone:" label v2.14); phases 1-5, 9 and 10 exist only
  // as plan folders and follow once each, under their folder numbers. Phase 2 has one summary of four plans.
  {
    const auto m = milestones_of("wp-sudo");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].name, "v2.14");
    EXPECT_EQ(
        phases_of(m[0]),
        (std::vector<Phase>{{"6", "E2E Infrastructure Scaffold", 3, 3, false},
                            {"7", "Core E2E Tests + Visual Regression Baselines", 4, 4, false},
                            {"8", "Keyboard Navigation + Admin Bar Interaction E2E \xE2\x80\x94 COMPLETE", 2, 2, true},
                            {"01", "", 4, 4, false},
                            {"02", "", 1, 4, false},
                            {"03", "", 3, 3, false},
                            {"04", "", 3, 3, false},
                            {"05", "", 3, 3, false},
                            {"09", "", 0, 1, false},
                            {"10", "", 0, 1, false}}));
    // Six finished phases besides the current one, which is at 2 of 2: (6 + 1) / 10.
    EXPECT_EQ(m[0].completed_phase_count, 6);
    EXPECT_DOUBLE_EQ(m[0].progress_pct, 70.0);

    auto panel = query([&](store::Connection& db) { return project_detail::load_phase_panel(db, ids.at("wp-sudo")); });
    ASSERT_TRUE(panel);
    const std::string plan =
        (home.path() / "work/wp-sudo/.planning/phases/08-keyboard-admin-bar/08-02-PLAN.md").string();
    EXPECT_EQ(panel->phase_number, "8");
    EXPECT_EQ(panel->phase_name, "Keyboard Navigation + Admin Bar Interaction E2E");
    EXPECT_EQ(panel->plan_path, plan);
    EXPECT_EQ(panel->completed_item_count, 2);
    EXPECT_EQ(panel->total_item_count, 2);
    ASSERT_EQ(panel->items.size(), 2u);
    EXPECT_EQ(panel->items[0].plan_path, plan);
    EXPECT_TRUE(panel->items[0].checked && panel->items[1].checked);
    EXPECT_EQ(panel->items[0].ord, 0);
    EXPECT_EQ(panel->items[1].ord, 1);
  }

  // photophore: no plan files yet; its four roadmap phases from the roadmap alone ("Plans: 3 plans" and so on),
  // none complete, phase 1 current at 0 of 3.
  {
    const auto m = milestones_of("photophore");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].name, "Milestone");
    EXPECT_EQ(
        phases_of(m[0]),
        (std::vector<Phase>{{"1", "Foundations \xE2\x80\x94 Audit Log and Trust Store", 0, 3, true},
                            {"2", "Privacy Primitives \xE2\x80\x94 Classifier, Shadow, Policy", 0, 3, false},
                            {"3", "Integration \xE2\x80\x94 Identity Provider and Dispatch Coordinator", 0, 2, false},
                            {"4", "Hardening, Conformance, and v0.1 Release", 0, 2, false}}));
    EXPECT_EQ(m[0].completed_phase_count, 0);
    EXPECT_EQ(m[0].progress_pct, 0.0);
    auto panel =
        query([&](store::Connection& db) { return project_detail::load_phase_panel(db, ids.at("photophore")); });
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->total_item_count, 0);
    EXPECT_EQ(panel->plan_path, std::nullopt);
    ASSERT_TRUE(panel->state_excerpt);
    EXPECT_EQ(panel->state_excerpt->rfind("Phase: 1 of 4", 0), 0u);
  }

  // BS2BG: no roadmap phases; its seven plan folders (7, 9, 8, 13, 10, 1 and 3 plans, all with summaries) form
  // the one milestone, "MVP".
  {
    const auto m = milestones_of("BS2BG");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].name, "MVP");
    EXPECT_EQ(phases_of(m[0]), (std::vector<Phase>{{"01", "", 7, 7, false},
                                                   {"02", "", 9, 9, false},
                                                   {"03", "", 8, 8, false},
                                                   {"04", "", 13, 13, false},
                                                   {"05", "", 10, 10, false},
                                                   {"06", "", 1, 1, false},
                                                   {"07", "", 3, 3, false}}));
    EXPECT_EQ(m[0].progress_pct, 100.0);
  }

  for (const auto& [name, id] : ids) {
    auto panel = query([&, id = id](store::Connection& db) { return project_detail::load_phase_panel(db, id); });
    ASSERT_TRUE(panel) << name;
    EXPECT_EQ(panel->state_path, (home.path() / "work" / name / ".planning").string() + "/STATE.md");
  }

  // Sessions: one per log whose working folder lies in a project, with its token sums as the logs give them:
  // Claude Code's input, cache-creation and cache-read tokens in, output out, each message (message.id, requestId)
  // once although its usage repeats on every content-block line; Codex's last running total.
  const std::map<std::string, Tokens> tokens_by_log = {
      {"1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl", {116'010, 953}},
      {"5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl", {372'135, 3'629}},
      {"fe5e1c67-53e7-4862-81ae-d0e013e3270b.jsonl", {3'786'648, 51'933}},
      {"rollout-2026-02-23T12-40-23-019c8a4c-ed82-79a1-aa28-7738fc5ab61a.jsonl", {7'204'025, 36'075}},
      {"rollout-2026-02-23T12-41-04-019c8a4d-8f45-7010-8b5d-7fad920aa6f9.jsonl", {1'751'428, 14'600}},
      {"rollout-2026-02-23T12-47-42-019c8a53-a0dd-7130-bcd7-95445d84846a.jsonl", {6'740'973, 36'950}},
      {"rollout-2026-02-23T13-19-38-019c8a70-dda7-7f33-98ea-f30553347322.jsonl", {34'469, 431}}};
  auto all = query([](store::Connection& db) {
    return global::list_global_sessions_page(db, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  ASSERT_TRUE(all);
  EXPECT_EQ(all->total, 7);
  std::map<std::string, Tokens> seen;
  std::map<std::string, int> sessions_per_project;
  for (const auto& row : all->rows) {
    const std::string log = fs::path(row.source_path).filename().string();
    seen[log] = {row.tokens_in, row.tokens_out};
    EXPECT_EQ(row.token_total, row.tokens_in + row.tokens_out) << log;  // the logs carry no separate cache counts
    ASSERT_TRUE(row.project_name) << log;
    ++sessions_per_project[*row.project_name];
  }
  EXPECT_EQ(seen, tokens_by_log);
  EXPECT_EQ(sessions_per_project.size(), 4u);

  auto codex = query([](store::Connection& db) {
    return global::list_global_sessions_page(db, {.source = "codex"}, std::string("tokenTotal"), std::nullopt,
                                             std::nullopt, std::nullopt);
  });
  ASSERT_TRUE(codex);
  EXPECT_EQ(codex->total, 4);
  ASSERT_EQ(codex->rows.size(), 4u);
  EXPECT_EQ(codex->rows.front().token_total, 7'204'025 + 36'075);  // the largest first
  EXPECT_EQ(codex->rows.back().token_total, 34'469 + 431);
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
  EXPECT_EQ(charted, 3);
  // Every plan of schedoodle has a summary: 37 completed plans over the weeks of their summaries' times.
  std::int64_t finished_plans = 0;
  for (const auto& w : charts->milestone_velocity) finished_plans += w.completed_plans;
  EXPECT_EQ(finished_plans, 37);

  auto global_charts = query([](store::Connection& db) { return global::load_global_chart_data(db, {}); });
  ASSERT_TRUE(global_charts);
  std::int64_t by_hour = 0;
  for (const auto& h : global_charts->time_of_day_histogram) by_hour += h.count;
  EXPECT_EQ(by_hour, 7);

  auto heatmap = query([](store::Connection& db) { return queries::heatmap::load_activity_heatmap(db, 90); });
  ASSERT_TRUE(heatmap);
  EXPECT_EQ(heatmap->size(), 90u);
}

}  // namespace
}  // namespace vesk::queries
