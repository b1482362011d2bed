/*
 * Checks the portfolio built from cached projects and sessions as of a fixed time, so day
 * boundaries do not depend on when the tests run. The last test goes through load_portfolio, which
 * takes the hidden ids from the stored settings and reads over a pool; the tests before it pass
 * the ids to read_portfolio directly. A session can feed the seven-day counts of its project,
 * today's totals, and, when it has no project, the unmatched summary.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "queries/portfolio.h"
#include "queries/query_fixture.h"
#include "store/pool.h"

namespace vesk::queries::portfolio {
namespace {

using testing::QueryDb;

// Lies 22'400'000 ms after kToday, well inside the day. The next two constants are derived from
// this one and have to change with it.
constexpr std::int64_t kNow = 1'718'000'000'000;
constexpr std::int64_t kToday = 1'717'977'600'000;
// Six days before kToday (kToday - 6 * kDay), so the window holds seven days with today as the
// last.
constexpr std::int64_t kWindow = 1'717'459'200'000;
constexpr std::int64_t kDay = 86'400'000;

std::vector<std::string> ids(const std::vector<PortfolioProject>& projects) {
  std::vector<std::string> out;
  for (const auto& p : projects) out.push_back(p.summary.id);
  return out;
}

std::vector<std::int64_t> counts(const PortfolioProject& p) {
  std::vector<std::int64_t> out;
  for (const auto& d : p.session_sparkline_7d) out.push_back(d.count);
  return out;
}

TEST(Portfolio, EmptyCache) {
  QueryDb db;
  auto portfolio = read_portfolio(db.db(), {}, kNow);
  ASSERT_TRUE(portfolio) << portfolio.error().debug();
  EXPECT_EQ(portfolio->to_json(),
            R"({"stats":{"projectsTracked":0,"activeMilestones":0,"sessionsToday":0,"tokensToday":0},)"
            R"("projects":[],"hiddenProjects":[],"unmatchedSessions":{"count":0,"label":"No unmatched sessions",)"
            R"("claudeCount":0,"codexCount":0,"recent":[]}})");
}

TEST(Portfolio, WindowAndSparklineDatesAreUtcDayStarts) {
  // Rounding kNow down to a multiple of kDay gives kToday, whatever the machine's time zone.
  const Window w = window_at(kNow);
  EXPECT_EQ(w.today_start_ms, kToday);
  EXPECT_EQ(w.window_start_ms, kWindow);
  QueryDb db;
  db.add_project({.id = "quiet"});
  auto portfolio = read_portfolio(db.db(), {}, kNow);
  ASSERT_TRUE(portfolio);
  ASSERT_EQ(portfolio->projects.size(), 1u);
  const auto& p = portfolio->projects[0];
  std::vector<std::string> dates;
  for (const auto& d : p.session_sparkline_7d) dates.push_back(d.date);
  // Each date is the day's start in milliseconds, written as decimal text. A project without
  // sessions still gets all seven entries, so a reader need not fill gaps.
  EXPECT_EQ(dates, (std::vector<std::string>{"1717459200000", "1717545600000", "1717632000000", "1717718400000",
                                             "1717804800000", "1717891200000", "1717977600000"}));
  EXPECT_EQ(counts(p), (std::vector<std::int64_t>(7, 0)));
  EXPECT_EQ(p.sessions_last_7d, 0);
}

TEST(Portfolio, SessionsFallIntoTheirDayAndToday) {
  QueryDb db;
  db.add_project({.id = "a", .current_milestone_name = ""});
  db.add_project({.id = "hidden", .current_milestone_name = "M1"});
  // The first millisecond of the window belongs to day 0; the next session starts one millisecond
  // earlier and is left out.
  db.add_session({.id = "claude:w0", .project_id = "a", .started_at = kWindow, .tokens_in = 1000});
  db.add_session({.id = "claude:early", .project_id = "a", .started_at = kWindow - 1, .tokens_in = 1000});
  db.add_session({.id = "claude:d3", .project_id = "a", .started_at = kWindow + 3 * kDay + 5});
  db.add_session({.id = "claude:today", .project_id = "a", .started_at = kToday, .tokens_in = 5, .tokens_out = 6});
  // Starts after the seventh day ends, so the sparkline leaves it out although today's totals take
  // it in.
  db.add_session({.id = "claude:tomorrow", .project_id = "a", .started_at = kToday + kDay, .tokens_out = 7});
  db.add_session(
      {.id = "codex:hidden", .source = "codex", .project_id = "hidden", .started_at = kToday + 1, .tokens_in = 100});
  db.add_session({.id = "codex:nobody", .source = "codex", .started_at = kToday + 2, .tokens_in = 1000});

  // A repeated hidden id gives one hidden project, and an id that matches no project is ignored.
  auto portfolio = read_portfolio(db.db(), {"hidden", "hidden", "unknown"}, kNow);
  ASSERT_TRUE(portfolio) << portfolio.error().debug();
  ASSERT_EQ(ids(portfolio->projects), (std::vector<std::string>{"a"}));
  ASSERT_EQ(portfolio->hidden_projects.size(), 1u);
  EXPECT_EQ(portfolio->hidden_projects[0], (HiddenProject{"hidden", "hidden", "/home/u/hidden", "/vesk-next"}));
  // w0, d3 and today fall into days 0, 3 and 6; for d3, (3 * kDay + 5) / kDay is 3. Their sum is
  // sessions_last_7d.
  EXPECT_EQ(counts(portfolio->projects[0]), (std::vector<std::int64_t>{1, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(portfolio->projects[0].sessions_last_7d, 3);
  // Today counts every session from today's start on, tomorrow's included, whatever its project.
  EXPECT_EQ(portfolio->stats.sessions_today, 4u);
  EXPECT_EQ(portfolio->stats.tokens_today, 5u + 6u + 7u + 100u + 1000u);
  EXPECT_EQ(portfolio->stats.projects_tracked, 1u);
  EXPECT_EQ(portfolio->stats.active_milestones, 1u);  // the empty name counts; the hidden project does not
}

TEST(Portfolio, NegativeTokenTotalsAreReportedAsZero) {
  QueryDb db;
  // The missing output count adds nothing, so the sum is -50. It is raised to 0 because the total
  // is unsigned, while the session itself still counts.
  db.add_session({.id = "claude:neg", .started_at = kToday, .tokens_in = -50, .tokens_out = std::nullopt});
  auto portfolio = read_portfolio(db.db(), {}, kNow);
  ASSERT_TRUE(portfolio);
  EXPECT_EQ(portfolio->stats.sessions_today, 1u);
  EXPECT_EQ(portfolio->stats.tokens_today, 0u);
}

TEST(Portfolio, ProjectsComeByActivityThenNameIgnoringCase) {
  QueryDb db;
  // Inserted in neither id nor result order, so the expected order has to come from sorting:
  // latest scan first, then name.
  db.add_project({.id = "b", .name = "beta", .last_scanned_at = 100});
  db.add_project({.id = "a", .name = "Alpha", .last_scanned_at = 100});
  db.add_project({.id = "c", .name = "Gamma", .last_scanned_at = 200});
  auto portfolio = read_portfolio(db.db(), {}, kNow);
  ASSERT_TRUE(portfolio);
  EXPECT_EQ(ids(portfolio->projects), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(Portfolio, UnmatchedSummary) {
  QueryDb db;
  db.add_session({.id = "claude:one", .started_at = 5});
  auto one = read_portfolio(db.db(), {}, kNow);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->unmatched_sessions.count, 1u);
  // The plural stays for a single session, while zero has a wording of its own, as EmptyCache
  // shows.
  EXPECT_EQ(one->unmatched_sessions.label, "1 unmatched sessions");

  // This loop and the five rows after it bring the total to 1 + 6 + 2 + 3 = 12, six from each
  // source.
  for (int i = 0; i < 6; ++i)
    db.add_session({.id = "codex:" + std::to_string(i), .source = "codex", .started_at = 1000 + i});
  db.add_session({.id = "claude:nostart-old", .updated_at = 1});
  db.add_session({.id = "claude:nostart-new", .updated_at = 2});
  for (int i = 1; i <= 3; ++i) db.add_session({.id = "claude:neg" + std::to_string(i), .started_at = -i});
  auto twelve = read_portfolio(db.db(), {}, kNow);
  ASSERT_TRUE(twelve);
  const auto& u = twelve->unmatched_sessions;
  EXPECT_EQ(u.count, 12u);
  EXPECT_EQ(u.label, "12 unmatched sessions");
  EXPECT_EQ(u.claude_count, 6);
  EXPECT_EQ(u.codex_count, 6);
  // The list stops at ten entries, so claude:neg2 and claude:neg3, the last in the order, are
  // counted but not listed.
  std::vector<std::string> recent;
  for (const auto& r : u.recent) recent.push_back(r.id);
  // Newest first; no start time sorts as time 0 (ties by the later update), so after positive starts and before
  // negative ones.
  EXPECT_EQ(recent,
            (std::vector<std::string>{"codex:5", "codex:4", "codex:3", "codex:2", "codex:1", "codex:0", "claude:one",
                                      "claude:nostart-new", "claude:nostart-old", "claude:neg1"}));
  EXPECT_EQ(u.recent[0], (UnmatchedSession{"codex:5", "codex", "/logs/codex:5.jsonl", 1005}));
  // Time 0 serves for sorting; the answer still reports the start as missing.
  EXPECT_EQ(u.recent[7].started_at, std::nullopt);
}

TEST(Portfolio, AnUnknownStoredSourceFailsTheCommand) {
  QueryDb db;
  // Lets the insert below store a source that the table's check constraint would refuse.
  db.exec("PRAGMA ignore_check_constraints = ON");
  db.add_session({.id = "x", .source = "gemini", .started_at = 1});
  // One unreadable row fails the whole read; it is not skipped or counted under another source.
  auto portfolio = read_portfolio(db.db(), {}, kNow);
  ASSERT_FALSE(portfolio);
  EXPECT_EQ(portfolio.error(), AppError::store("unknown session source: gemini"));
}

TEST(Portfolio, LoadReadsTheHiddenIdsFromTheSettings) {
  QueryDb db;
  db.add_project({.id = "shown"});
  db.add_project({.id = "secret"});
  db.exec(
      "INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, created_at, updated_at) "
      "VALUES (1, '[\"~/Documents\"]', '[\"secret\"]', 0, 0)");
  // Declared before the pool so that it outlives it: locals are destroyed in reverse order, and
  // the pool is created with this runtime.
  Runtime runtime;
  auto pool = store::Pool::create(db.cache_path(), runtime);
  // The coroutine runs on the runtime's executor while get() blocks the test thread, then returns
  // its result or rethrows its exception.
  auto future = asio::co_spawn(runtime.executor(), load_portfolio(*pool, db.dir(), kNow), asio::use_future);
  auto portfolio = future.get();
  ASSERT_TRUE(portfolio) << portfolio.error().debug();
  EXPECT_EQ(ids(portfolio->projects), (std::vector<std::string>{"shown"}));
  ASSERT_EQ(portfolio->hidden_projects.size(), 1u);
  EXPECT_EQ(portfolio->hidden_projects[0].id, "secret");
}

}  // namespace
}  // namespace vesk::queries::portfolio
