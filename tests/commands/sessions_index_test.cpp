/*
 * Runs the session index commands against a temporary store and log tree: an index run fills the
 * tables from a one-line log, a clear empties them, and a second run must read the same log again.
 * Each command is a coroutine that run_sync starts on the fixture's runtime and waits for, so the
 * steps run strictly one after another. The second test makes the clear fail and checks that the
 * stored session survives.
 */
#include "commands/sessions_index.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "sessions/index_fixture.h"
#include "sessions/log_lines.h"

namespace vesk::commands::sessions {
namespace {

using namespace vesk::sessions::testing;

template <class T>
T run_sync(Runtime& runtime, asio::awaitable<T> work) {
  // The calling thread blocks here, so the work has to run on the runtime's own threads; an
  // exception from the coroutine is rethrown by get.
  return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
}

TEST(SessionIndexCommands, IndexThenClearThenIndexFromTheStart) {
  IndexFixture fx;
  app_state::CacheTurns turns;
  fx.add_project("app", "/w/app");
  vesk::testing::write_file(fx.claude_root() / "-w-app/s1.jsonl", claude_line("user", "2025-01-01T00:00:00Z"));
  std::vector<std::string> messages;
  ProgressSink sink = [&](std::string m) -> Result<void> {
    messages.push_back(std::move(m));
    return {};
  };
  auto summary = run_sync(fx.runtime(), index_sessions(fx.pool(), fx.home(), sink, turns));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->to_json(),
            R"({"root_count":1,"files_processed":1,"sessions_persisted":1,"unmatched_count":0,"error_count":0})");
  EXPECT_EQ(messages.size(), 5u);
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_totals"), 1);

  auto cleared = run_sync(fx.runtime(), clear_session_index(fx.pool()));
  ASSERT_TRUE(cleared) << cleared.error().debug();
  EXPECT_EQ(cleared->to_json(), R"({"sessionsCleared":1,"indexStatesCleared":1})");
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM daily_activity"), 0);
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_totals"), 0);
  // Clearing an index that is already empty succeeds and reports zeros.
  auto empty = run_sync(fx.runtime(), clear_session_index(fx.pool()));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->to_json(), R"({"sessionsCleared":0,"indexStatesCleared":0})");

  auto again = run_sync(fx.runtime(), index_sessions(fx.pool(), fx.home(), sink, turns));
  ASSERT_TRUE(again);
  // The log has not changed since the first run, so it counts as persisted again only because the
  // clear also removed its index state.
  EXPECT_EQ(again->sessions_persisted, 1u);
}

TEST(SessionIndexCommands, FailedClearChangesNothing) {
  IndexFixture fx;
  app_state::CacheTurns turns;
  fx.add_project("app", "/w/app");
  vesk::testing::write_file(fx.claude_root() / "-w-app/s1.jsonl", claude_line("user", "2025-01-01T00:00:00Z"));
  ProgressSink sink = [](std::string) -> Result<void> { return {}; };
  ASSERT_TRUE(run_sync(fx.runtime(), index_sessions(fx.pool(), fx.home(), sink, turns)));
  // The clear also empties this table, so without it the clear fails as a whole. The session still
  // being there afterwards shows that no part of it was kept.
  ok_or_throw(fx.pool().with_connection([](store::Connection& db) { return db.exec("DROP TABLE daily_activity"); }));
  auto cleared = run_sync(fx.runtime(), clear_session_index(fx.pool()));
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().kind(), AppError::Kind::Store);
  EXPECT_EQ(fx.sessions().size(), 1u);
}

}  // namespace
}  // namespace vesk::commands::sessions
