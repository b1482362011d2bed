// A log replaced at its path (a file renamed over it, or rewritten in place) is read again from its first byte, and
// the cache then lists exactly what a fresh cache that only saw the final file lists: through the full run and
// through the per-file pass the watcher runs. A log that only grew is resumed at its stored offset, and a resume
// point stored before file identities were kept is trusted once and given its identity.
#include <functional>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "sessions/file_indexer.h"
#include "sessions/index_fixture.h"
#include "sessions/indexer.h"
#include "sessions/log_changes.h"
#include "sessions/log_lines.h"
#include "support/realdata.h"
#include "support/temp_dir.h"

namespace vesk::sessions {
namespace {

using namespace vesk::sessions::testing;
namespace fs = std::filesystem;

enum class Pass { FullRun, OneFile };

// Where each read of a log began: the first byte of every part a pass parsed.
class Reads {
 public:
  file_indexer::ReaderOptions options() {
    file_indexer::ReaderOptions o;
    o.on_part_start = [this](std::int64_t begin) {
      std::lock_guard lock(mutex_);
      starts_.push_back(begin);
    };
    return o;
  }
  std::vector<std::int64_t> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(starts_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::int64_t> starts_;
};

// One pass of `cache` over the log: a full run over the home folder the log lies in, or the per-file procedure
// the watcher's pass runs.
void index(IndexFixture& cache, Pass pass, const fs::path& home, const fs::path& log,
           file_indexer::ReaderOptions options = {}) {
  if (pass == Pass::FullRun) {
    value_or_throw(indexer::index_all_sessions(
        home, cache.pool(), [](std::string) -> Result<void> { return {}; }, options));
  } else {
    const matcher::ProjectMatcher matcher(cache.roots());
    value_or_throw(file_indexer::index_file(cache.pool(), log, store::SessionSource::Claude, matcher, options));
  }
}

// What a cache that never saw anything but the log as it is now lists after one pass over it.
std::string fresh_listing(Pass pass, const fs::path& home, const fs::path& log,
                          const std::vector<std::pair<std::string, std::string>>& projects) {
  IndexFixture fresh;
  for (const auto& [id, root] : projects) fresh.add_project(id, root);
  index(fresh, pass, home, log);
  return fresh.listing();
}

void forget_identities(IndexFixture& cache) {
  ok_or_throw(cache.pool().with_connection([](store::Connection& db) {
    return db.exec(
        "UPDATE session_index_state SET file_device = NULL, file_inode = NULL, file_change_ns = NULL, "
        "offset_hash = NULL");
  }));
}

const char* name_of(Pass pass) {
  return pass == Pass::FullRun ? "full run" : "one file";
}

// The two sessions of the issue's home, from the real logs: A (125 KB) is indexed at its path, then B (774 KB, another
// session) is renamed over it. Afterwards the cache lists B alone, with B's own figures, exactly as a cache that
// only ever saw B.
TEST(ReplacedLog, ARealLogRenamedOverAnotherListsOnlyTheNewSession) {
  VESK_NEEDS_REALDATA();
  const fs::path logs = vesk::testing::realdata_dir() / "claude/sample-project";
  const std::string a = vesk::testing::read_file(logs / "5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl");
  const std::string b = vesk::testing::read_file(logs / "fe5e1c67-53e7-4862-81ae-d0e013e3270b.jsonl");
  ASSERT_GT(b.size(), a.size());
  for (Pass pass : {Pass::FullRun, Pass::OneFile}) {
    SCOPED_TRACE(name_of(pass));
    IndexFixture live;
    live.add_project("demo", "/path/to/Demo");
    const fs::path log = live.claude_root() / "-path-to-Demo" / "5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl";
    vesk::testing::write_file(log, a);
    index(live, pass, live.home(), log);
    ASSERT_EQ(live.sessions().size(), 1u);
    EXPECT_EQ(live.sessions()[0].id, "claude:5c0375b4-57a5-4f26-b12d-d022ee4e51b7");

    rename_over(log, b);
    Reads reads;
    index(live, pass, live.home(), log, reads.options());
    EXPECT_EQ(reads.take(), std::vector<std::int64_t>{0}) << "the replaced log is read from its first byte";

    const auto rows = live.sessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "claude:fe5e1c67-53e7-4862-81ae-d0e013e3270b");
    EXPECT_EQ(rows[0].message_count, 437);
    EXPECT_EQ(rows[0].tokens_in, 3786648);
    EXPECT_EQ(rows[0].project_id, "demo");
    EXPECT_EQ(live.listing(), fresh_listing(pass, live.home(), log, {{"demo", "/path/to/Demo"}}));
  }
}

// Each way a log changes under a stored resume point, through both passes: what the cache lists afterwards equals
// a fresh index of the final file, the pass began where the table says, and a further pass over the unchanged file
// reads nothing at all (the identity it stored lets it skip the file unread).
TEST(ReplacedLog, EveryChangeListsWhatAFreshIndexOfTheFinalFileLists) {
  const std::string cwd = "/w/app";
  auto lines = [&](std::string_view session, std::string_view day, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      const std::string time = "2025-" + std::string(day) + "T00:0" + std::to_string(i) + ":00Z";
      out += i % 2 == 0 ? claude_line("user", time, "", cwd, session)
                        : claude_assistant(time, "m" + std::string(day) + std::to_string(i), 5, 7, cwd, session);
    }
    return out;
  };
  const std::string first = lines("sA", "01-01", 3);
  const std::string same_length = lines("sB", "02-02", 3);
  // Its lines are a few bytes longer, so none ends where the first log's last line did.
  const std::string longer =
      claude_line("user", "2025-02-01T23:59:00Z", R"(,"x":1)", cwd, "sB") + lines("sB", "02-02", 8);
  const std::string shorter = lines("sB", "02-02", 1);
  const std::string more = lines("sA", "01-02", 2);
  ASSERT_EQ(same_length.size(), first.size());
  ASSERT_LT(shorter.size(), first.size());
  ASSERT_NE(longer[first.size() - 1], '\n') << "the longer log must not end a line where the first one ended";

  struct Case {
    std::string_view name;
    bool stored_without_identity;
    std::function<void(const fs::path&)> change;
    bool resumes;  // the pass reads on from the stored offset; otherwise from the first byte
    std::string_view id;
  };
  const Case cases[] = {
      {"renamed over by a longer log", false, [&](const fs::path& p) { rename_over(p, longer); }, false, "claude:sB"},
      {"renamed over by a log of the same length and modification time", false,
       [&](const fs::path& p) { rename_over(p, same_length); }, false, "claude:sB"},
      {"renamed over by a shorter log", false, [&](const fs::path& p) { rename_over(p, shorter); }, false, "claude:sB"},
      {"rewritten in place, longer", false, [&](const fs::path& p) { rewrite_in_place(p, longer); }, false,
       "claude:sB"},
      {"rewritten in place with the same length and modification time", false,
       [&](const fs::path& p) { rewrite_in_place(p, same_length); }, false, "claude:sB"},
      {"appended to", false, [&](const fs::path& p) { append_to(p, more); }, true, "claude:sA"},
      {"stored before identities were kept, then appended to", true, [&](const fs::path& p) { append_to(p, more); },
       true, "claude:sA"},
      {"stored before identities were kept, unchanged", true, [](const fs::path&) {}, true, "claude:sA"},
      {"stored before identities were kept, then renamed over by a log whose byte before the offset ends no line", true,
       [&](const fs::path& p) { rename_over(p, longer); }, false, "claude:sB"},
  };
  for (Pass pass : {Pass::FullRun, Pass::OneFile}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name_of(pass)) + ": " + std::string(c.name));
      IndexFixture live;
      live.add_project("app", cwd);
      const fs::path log = live.claude_root() / "-w-app" / "s.jsonl";
      vesk::testing::write_file(log, first);
      index(live, pass, live.home(), log);
      if (c.stored_without_identity) forget_identities(live);

      c.change(log);
      Reads reads;
      index(live, pass, live.home(), log, reads.options());
      EXPECT_EQ(reads.take(), std::vector<std::int64_t>{c.resumes ? static_cast<std::int64_t>(first.size()) : 0});
      const auto rows = live.sessions();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].id, c.id);
      EXPECT_EQ(live.listing(), fresh_listing(pass, live.home(), log, {{"app", cwd}}));

      const std::string before = live.dump();
      index(live, pass, live.home(), log, reads.options());
      EXPECT_TRUE(reads.take().empty());
      EXPECT_EQ(live.dump(), before);
    }
  }
}

// A replaced log whose session belongs to no project: the replacement's totals take the place of the old ones, so
// that a project stored later gets the new session whole, not a mix of both files.
TEST(ReplacedLog, TheTotalsOfASessionWithoutAProjectAreReplacedToo) {
  IndexFixture live;
  const fs::path log = live.claude_root() / "-w-late" / "s.jsonl";
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z", "", "/w/late", "sA") +
                                     claude_line("user", "2025-01-01T00:01:00Z", "", "/w/late", "sA"));
  index(live, Pass::OneFile, live.home(), log);
  rename_over(log, claude_line("user", "2025-02-01T00:00:00Z", "", "/w/late", "sB") +
                       claude_line("user", "2025-02-01T00:01:00Z", "", "/w/late", "sB") +
                       claude_line("user", "2025-02-01T00:02:00Z", "", "/w/late", "sB"));
  index(live, Pass::OneFile, live.home(), log);
  EXPECT_TRUE(live.sessions().empty());
  EXPECT_EQ(live.text_rows("SELECT id, message_count, started_at FROM session_index_totals", 3),
            "claude:sB|3|1738368000000|\n");

  live.add_project("late", "/w/late");
  append_to(log, claude_line("user", "2025-02-01T00:03:00Z", "", "/w/late", "sB"));
  index(live, Pass::OneFile, live.home(), log);
  EXPECT_EQ(live.listing(), fresh_listing(Pass::OneFile, live.home(), log, {{"late", "/w/late"}}));
  ASSERT_EQ(live.sessions().size(), 1u);
  EXPECT_EQ(live.sessions()[0].message_count, 4);
}

// A log whose resume point was dropped (as the schema upgrade drops those of sessions stored with times no date can
// show) is read from its first byte, and what it gives replaces the stored row and totals instead of merging with
// them.
TEST(ReplacedLog, ALogWithoutItsResumePointReplacesItsStoredRow) {
  for (Pass pass : {Pass::FullRun, Pass::OneFile}) {
    SCOPED_TRACE(name_of(pass));
    IndexFixture live;
    live.add_project("app", "/w/app");
    const fs::path log = live.claude_root() / "-w-app" / "s.jsonl";
    vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z") +
                                       claude_assistant("2025-01-01T00:01:00Z", "m1", 5, 7) +
                                       claude_line("user", "2025-01-01T00:02:00Z"));
    index(live, pass, live.home(), log);
    ok_or_throw(live.pool().with_connection([](store::Connection& db) {
      return db.exec(
          "UPDATE sessions SET started_at = 9000000000000000, ended_at = 9000000000000000, message_count = 99; "
          "UPDATE session_index_totals SET started_at = 9000000000000000, message_count = 99; "
          "DELETE FROM session_index_state");
    }));
    Reads reads;
    index(live, pass, live.home(), log, reads.options());
    EXPECT_EQ(reads.take(), std::vector<std::int64_t>{0});
    EXPECT_EQ(live.listing(), fresh_listing(pass, live.home(), log, {{"app", "/w/app"}}));
    ASSERT_EQ(live.sessions().size(), 1u);
    EXPECT_EQ(live.sessions()[0].started_at, 1735689600000);
    EXPECT_EQ(live.sessions()[0].message_count, 3);
  }
}

// Replacing one log deletes only the rows of its own path: the row of another log (here of another session) stays
// as that log gave it.
TEST(ReplacedLog, RowsOfOtherLogsStay) {
  IndexFixture live;
  live.add_project("app", "/w/app");
  const fs::path log = live.claude_root() / "-w-app" / "a.jsonl";
  const fs::path other = live.claude_root() / "-w-app" / "b.jsonl";
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", "sA"));
  vesk::testing::write_file(other, claude_line("user", "2025-01-03T00:00:00Z", "", "/w/app", "sC"));
  index(live, Pass::OneFile, live.home(), log);
  index(live, Pass::OneFile, live.home(), other);
  rename_over(log, claude_line("user", "2025-01-02T00:00:00Z", "", "/w/app", "sB") +
                       claude_line("user", "2025-01-02T00:01:00Z", "", "/w/app", "sB"));
  index(live, Pass::OneFile, live.home(), log);
  const auto rows = live.sessions();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "claude:sB");
  EXPECT_EQ(rows[0].message_count, 2);
  EXPECT_EQ(rows[1].id, "claude:sC");
  EXPECT_EQ(rows[1].source_path, file_indexer::source_path_text(other));
}

}  // namespace
}  // namespace vesk::sessions
