// Two app instances on one cache: each has its own pool of connections on the same file. One indexes the logs over
// and over while the other clears the index and rebuilds the daily activity; every call of both succeeds (writers
// wait for each other instead of failing), and a last index leaves exactly what indexing the same logs into a fresh
// cache gives: nothing lost, nothing doubled.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "sessions/index_fixture.h"
#include "sessions/indexer.h"
#include "sessions/log_lines.h"
#include "store/daily_activity.h"

namespace vesk::sessions {
namespace {

using namespace vesk::sessions::testing;

void write_logs(const std::filesystem::path& claude_root, int files) {
  for (int i = 0; i < files; ++i) {
    const std::string id = "s" + std::to_string(i);
    std::string text;
    for (int m = 0; m < 5; ++m) {
      const std::string time = "2025-01-0" + std::to_string(1 + i % 9) + "T1" + std::to_string(m) + ":00:00Z";
      text += claude_assistant(time, id + "-m" + std::to_string(m), 10 + m, 3, "/w/app", id);
    }
    vesk::testing::write_file(claude_root / "-w-app" / (id + ".jsonl"), text);
  }
}

std::string rows_of(IndexFixture& fx) {
  std::string out;
  for (const auto& s : fx.sessions()) {
    out += s.id + "|" + s.project_id.value_or("-") + "|" + std::to_string(s.started_at.value_or(-1)) + "|" +
           std::to_string(s.ended_at.value_or(-1)) + "|" + std::to_string(s.message_count) + "|" +
           std::to_string(s.tokens_in.value_or(-1)) + "|" + std::to_string(s.tokens_out.value_or(-1)) + "\n";
  }
  out += std::to_string(fx.count("SELECT COALESCE(SUM(sessions), 0) FROM session_source_totals"));
  return out;
}

TEST(TwoInstances, IndexAndClearOnOneCacheFromTwoPoolsBothKeepWorking) {
  IndexFixture fx;
  fx.add_project("app", "/w/app");
  write_logs(fx.claude_root(), 40);
  Runtime other_runtime(1, 2);
  auto other = store::Pool::create(fx.dir() / "cache.db", other_runtime);
  ProgressSink quiet = [](std::string) -> Result<void> { return {}; };

  std::vector<std::string> failures;
  std::mutex failures_mutex;
  auto record = [&](const AppError& e) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(e.debug());
  };
  {
    std::jthread indexing([&] {
      for (int round = 0; round < 12; ++round) {
        auto r = indexer::index_all_sessions(fx.home(), fx.pool(), quiet);
        if (!r) record(r.error());
      }
    });
    std::jthread clearing([&] {
      for (int round = 0; round < 12; ++round) {
        auto r = other->with_connection([](store::Connection& db) -> Result<void> {
          auto tx = store::Transaction::begin(db);
          if (!tx) return fail(tx.error());
          if (auto c = repo::clear_session_index(db); !c) return fail(c.error());
          if (auto d = store::daily_activity::rebuild_daily_activity(db, 90, 1736000000000); !d) return d;
          return tx->commit();
        });
        if (!r) record(r.error());
        auto d = other->with_connection([](store::Connection& db) {
          return store::daily_activity::rebuild_daily_activity_in_transaction(db, 90, 1736000000000);
        });
        if (!d) record(d.error());
      }
    });
  }
  EXPECT_EQ(failures, std::vector<std::string>{});

  ASSERT_TRUE(indexer::index_all_sessions(fx.home(), fx.pool(), quiet));
  IndexFixture fresh;
  fresh.add_project("app", "/w/app");
  write_logs(fresh.claude_root(), 40);
  ASSERT_TRUE(indexer::index_all_sessions(fresh.home(), fresh.pool(), quiet));
  EXPECT_EQ(rows_of(fx), rows_of(fresh));
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM sessions"), 40);
}

}  // namespace
}  // namespace vesk::sessions
