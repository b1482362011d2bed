#include <fstream>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "sessions/index_fixture.h"
#include "sessions/log_changes.h"
#include "sessions/log_lines.h"
#include "support/realdata.h"
#include "support/today.h"
#include "watcher/session_pass.h"

namespace vesk::watcher::runtime {
namespace {

using namespace vesk::sessions::testing;
namespace fs = std::filesystem;

class SessionPass : public ::testing::Test {
 protected:
  SessionPass() {
    fx.add_project("app", "/w/app");
    log = fx.claude_root() / "-w-app/s1.jsonl";
    emit = [this](std::string_view name, std::string payload, EventTarget) -> Result<void> {
      std::lock_guard lock(mutex);
      events.push_back(std::string(name) + " " + payload);
      return {};
    };
  }
  void pass(const fs::path& path) {
    events.clear();
    index_changed_session_file(fx.pool(), emit, path, store::SessionSource::Claude);
  }

  IndexFixture fx;
  fs::path log;
  std::mutex mutex;
  std::vector<std::string> events;
  EventEmitter emit;
};

TEST_F(SessionPass, WrittenSessionIsAnnouncedThenDailyActivity) {
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z"));
  pass(log);
  EXPECT_EQ(events, (std::vector<std::string>{R"(session:new {"id":"claude:s1","projectId":"app"})",
                                              "daily_activity_updated null"}));
  std::ofstream(log, std::ios::app) << claude_line("user", "2025-01-01T00:00:01Z")
                                    << claude_line("user", "2025-01-01T00:00:02Z");
  pass(log);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(fx.sessions().at(0).message_count, 3);
}

TEST_F(SessionPass, NothingNewUnmatchedOrMissingSendsNothing) {
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z"));
  pass(log);
  std::ofstream(log, std::ios::app) << R"({"type":"user")";
  pass(log);
  EXPECT_TRUE(events.empty());
  const fs::path other = fx.claude_root() / "-w-other/s2.jsonl";
  vesk::testing::write_file(other, claude_line("user", "2025-01-01T00:00:00Z", "", "/w/other", "s2"));
  pass(other);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(fx.state(other).has_value());
  pass(fx.claude_root() / "gone.jsonl");
  EXPECT_TRUE(events.empty());
}

TEST_F(SessionPass, AProjectStoredBetweenPassesTakesPart) {
  const fs::path late = fx.claude_root() / "-w-late/s3.jsonl";
  vesk::testing::write_file(late, claude_line("user", "2025-01-01T00:00:00Z", "", "/w/late", "s3"));
  pass(late);
  EXPECT_TRUE(events.empty());
  fx.add_project("late", "/w/late");
  std::ofstream(late, std::ios::app) << claude_line("user", "2025-01-01T00:00:01Z", "", "/w/late", "s3");
  pass(late);
  EXPECT_EQ(events.front(), R"(session:new {"id":"claude:s3","projectId":"late"})");
  EXPECT_EQ(fx.sessions().at(0).message_count, 2);
}

// What the views read of a cache: its listing without the resume points and the totals kept with them (an emptied
// log keeps a resume point at its first byte, which a cache that never saw it lacks).
std::string shown(IndexFixture& cache) {
  std::string listing = cache.listing();
  const auto from = listing.find("session_index_state ");
  const auto to = listing.find("session_source_totals ");
  return listing.erase(from, to - from);
}

// A log that no longer gives its session: read again from its first byte, the pass deletes the old row and writes
// none (or one of another project). The page is told of the removed row's project and the daily activity is rebuilt
// without it, so the views show what they show on a fresh cache that only saw the final file.
TEST_F(SessionPass, ALogThatNoLongerGivesItsSessionIsAnnouncedAndLeavesTheDailyActivity) {
  // A session of today: the daily activity the pass rebuilds holds the last 90 days.
  const std::string today = vesk::testing::rfc3339_utc(vesk::testing::a_moment_of_the_day_ms(now_unix_millis()));
  const std::string removed = R"(session:new {"id":"claude:s1","projectId":"app"})";
  const auto replaced_by = [&](std::string_view cwd) {
    return [&, cwd](const fs::path& path) {
      rename_over(path, claude_line("user", today, "", cwd, "s9") + claude_line("user", today, "", cwd, "s9"));
    };
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"emptied in place",
       [](const fs::path& path) { vesk::testing::write_file(path, ""); },
       {removed, "daily_activity_updated null"}},
      {"shrunk to an unfinished line",
       [](const fs::path& path) { vesk::testing::write_file(path, R"({"type":)"); },
       {removed, "daily_activity_updated null"}},
      {"replaced by a log of no project", replaced_by("/w/elsewhere"), {removed, "daily_activity_updated null"}},
      {"replaced by a log of another project",
       replaced_by("/w/other"),
       {R"(session:new {"id":"claude:s9","projectId":"other"})", removed, "daily_activity_updated null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFixture live;
    live.add_project("app", "/w/app");
    live.add_project("other", "/w/other");
    // A folder named after no project: the sessions go where their working folder says.
    const fs::path path = live.claude_root() / "-x-y/s1.jsonl";
    vesk::testing::write_file(path, claude_line("user", today) + claude_line("user", today));
    index_changed_session_file(live.pool(), emit, path, store::SessionSource::Claude);
    ASSERT_EQ(live.sessions().size(), 1u);
    ASSERT_FALSE(live.listing().ends_with("daily_activity:\n")) << "today's session counts in the daily activity";

    c.change(path);
    events.clear();
    index_changed_session_file(live.pool(), emit, path, store::SessionSource::Claude);
    EXPECT_EQ(events, c.events);
    IndexFixture fresh;
    fresh.add_project("app", "/w/app");
    fresh.add_project("other", "/w/other");
    index_changed_session_file(
        fresh.pool(), [](std::string_view, std::string, EventTarget) -> Result<void> { return {}; }, path,
        store::SessionSource::Claude);
    EXPECT_EQ(shown(live), shown(fresh));
  }
}

TEST_F(SessionPass, FailedRebuildStillAnnouncesTheSession) {
  ok_or_throw(fx.pool().with_connection([](store::Connection& db) { return db.exec("DROP TABLE daily_activity"); }));
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z"));
  pass(log);
  EXPECT_EQ(events, (std::vector<std::string>{R"(session:new {"id":"claude:s1","projectId":"app"})"}));
}

// The watcher's pass after a real log (session A) was replaced by another (session B) renamed over its path: the
// pass announces B, and the cache lists exactly what a cache whose only pass saw B lists; A is gone.
TEST_F(SessionPass, ALogRenamedOverAnotherIsIndexedAsTheNewSessionAlone) {
  VESK_NEEDS_REALDATA();
  const fs::path logs = vesk::testing::realdata_dir() / "claude/sample-project";
  fx.add_project("demo", "/path/to/Demo");
  const fs::path path = fx.claude_root() / "-path-to-Demo/5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl";
  vesk::testing::write_file(path, vesk::testing::read_file(logs / "5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl"));
  pass(path);
  rename_over(path, vesk::testing::read_file(logs / "fe5e1c67-53e7-4862-81ae-d0e013e3270b.jsonl"));
  pass(path);
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"(session:new {"id":"claude:fe5e1c67-53e7-4862-81ae-d0e013e3270b","projectId":"demo"})",
                        "daily_activity_updated null"}));

  IndexFixture fresh;
  fresh.add_project("app", "/w/app");
  fresh.add_project("demo", "/path/to/Demo");
  index_changed_session_file(
      fresh.pool(), [](std::string_view, std::string, EventTarget) -> Result<void> { return {}; }, path,
      store::SessionSource::Claude);
  EXPECT_EQ(fx.listing(), fresh.listing());
  ASSERT_EQ(fx.sessions().size(), 1u);
  EXPECT_EQ(fx.sessions()[0].message_count, 437);
}

}  // namespace
}  // namespace vesk::watcher::runtime
