// clear_session_index against an index write that is committing on another connection: the clear waits for the
// write lock and then clears, it never fails with "database is locked". The overlap is made exact, not timed: the
// index write is held inside its commit (SQLite's commit hook) until the clear has either failed or started to
// wait for the lock (its busy handler ran).
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "commands/sessions_index.h"
#include "sessions/index_fixture.h"

namespace vesk::commands::sessions {
namespace {

using namespace vesk::sessions::testing;

struct Signals {
  std::mutex mutex;
  std::condition_variable cv;
  bool writer_committing = false;
  bool clear_waiting = false;
  bool clear_done = false;
  bool release_writer = false;

  void set(bool Signals::*flag) {
    {
      std::lock_guard lock(mutex);
      this->*flag = true;
    }
    cv.notify_all();
  }
  template <class Pred>
  void wait(Pred pred) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return pred(*this); });
  }
};

store::Connection open_connection(const std::filesystem::path& file) {
  auto db = value_or_throw(store::Connection::open(file));
  ok_or_throw(store::apply_connection_pragmas(db));
  return db;
}

vesk::sessions::repo::FileWrite index_write(int round) {
  vesk::sessions::SessionRecord s;
  s.id = "claude:s" + std::to_string(round);
  s.source_path = "/h/.claude/projects/-w-app/s" + std::to_string(round) + ".jsonl";
  s.project_id = "app";
  s.attribution_method = "cwd";
  s.started_at = 1735689600000 + round;
  s.ended_at = s.started_at;
  s.duration_ms = 0;
  s.message_count = 2;
  vesk::sessions::repo::FileWrite w;
  w.sessions.push_back(s);
  w.state.source_path = s.source_path;
  w.state.file_size = 100;
  w.state.last_parsed_byte_offset = 100;
  return w;
}

TEST(ClearSessionIndexRace, ClearWaitsForAnIndexCommitInsteadOfFailing) {
  IndexFixture fx;
  fx.add_project("app", "/w/app");
  const auto file = fx.dir() / "cache.db";
  store::Connection writer = open_connection(file);
  store::Connection clearer = open_connection(file);

  for (int round = 0; round < 100; ++round) {
    Signals signals;
    sqlite3_commit_hook(
        writer.raw(),
        [](void* arg) -> int {
          auto* s = static_cast<Signals*>(arg);
          s->set(&Signals::writer_committing);
          s->wait([](Signals& x) { return x.release_writer; });
          return 0;  // go on with the commit
        },
        &signals);
    // Replaces the busy timeout on the clearing connection: it reports the wait, then retries every millisecond.
    sqlite3_busy_handler(
        clearer.raw(),
        [](void* arg, int tries) -> int {
          static_cast<Signals*>(arg)->set(&Signals::clear_waiting);
          sqlite3_sleep(1);
          return tries < 60'000 ? 1 : 0;  // a minute at least: only a broken build waits that long
        },
        &signals);

    const auto write = index_write(round);
    Result<vesk::sessions::repo::WriteStatus> written = fail(AppError::store("not run"));
    std::jthread index([&] { written = vesk::sessions::repo::replace_file_sessions(writer, write, 1000); });
    signals.wait([](Signals& x) { return x.writer_committing; });

    Result<vesk::sessions::ClearSessionIndexResult> cleared = fail(AppError::store("not run"));
    std::jthread clear([&] {
      cleared = clear_session_index_job(clearer, 1735689600000);
      signals.set(&Signals::clear_done);
    });
    signals.wait([](Signals& x) { return x.clear_waiting || x.clear_done; });
    signals.set(&Signals::release_writer);
    index.join();
    clear.join();
    sqlite3_commit_hook(writer.raw(), nullptr, nullptr);

    ASSERT_TRUE(written) << written.error().debug();
    EXPECT_EQ(*written, vesk::sessions::repo::WriteStatus::Written);
    ASSERT_TRUE(cleared) << "round " << round << ": " << cleared.error().debug();
    // The clear came second: it removed the row the index had just committed.
    EXPECT_EQ(cleared->sessions_cleared, 1) << "round " << round;
    EXPECT_EQ(cleared->index_states_cleared, 1) << "round " << round;
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_state"), 0);
    EXPECT_EQ(fx.count("SELECT COALESCE(SUM(sessions), 0) FROM session_source_totals"), 0);
  }
}

}  // namespace
}  // namespace vesk::commands::sessions
