/*
 * Checks what indexing one log leaves in the cache: session rows, the resume state and the totals
 * that later passes build on. Most tests write or grow a log, run a pass over it and look at the
 * rows, often comparing a dump of the cache before and after. The passes build on each other,
 * since each resumes at the offset the last one stored. The closing tests compare a chain of
 * passes with one fresh index of the final file, and check which bytes a pass reads.
 */
#include "sessions/file_indexer.h"

#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "sessions/index_fixture.h"
#include "sessions/log_lines.h"
#include "support/temp_dir.h"

namespace vesk::sessions::file_indexer {
namespace {

using namespace vesk::sessions::testing;

// Binary mode keeps each line end as the one byte given, so file sizes match the lengths of the
// strings. The stream closes on return, so a pass started afterwards sees the text. A missing file
// is created, but not a missing folder.
void append(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

class FileIndexing : public ::testing::Test {
 protected:
  // Only the project and the path are set up. The log itself is not written, so each test decides
  // what its first pass finds.
  FileIndexing() {
    fx.add_project("app", "/w/app");
    log = fx.claude_root() / "-w-app" / "s1.jsonl";
  }

  FileIndexOutcome index(const std::filesystem::path& path,
                         store::SessionSource source = store::SessionSource::Claude) {
    // Built again for each pass from the roots stored at that moment; a project added between two
    // passes is therefore seen by the second.
    matcher::ProjectMatcher matcher(fx.roots());
    return value_or_throw(index_file(fx.pool(), path, source, matcher));
  }
  SessionRecord only_session() {
    auto rows = fx.sessions();
    // Throws instead of using an EXPECT, because the callers go on to read the row and would
    // otherwise index an empty vector.
    if (rows.size() != 1) throw std::runtime_error("expected one session row, got " + std::to_string(rows.size()));
    return rows[0];
  }

  IndexFixture fx;
  std::filesystem::path log;
};

TEST_F(FileIndexing, FirstPassWritesOneRowThenAnUnchangedFileWritesNothing) {
  const std::string content =
      claude_line("user", "2025-01-01T00:00:00Z") + claude_assistant("2025-01-01T00:00:05Z", "m1", 5, 7);
  vesk::testing::write_file(log, content);
  auto first = index(log);
  EXPECT_EQ(first.sessions_persisted, 1u);
  EXPECT_EQ(first.written_sessions, (std::vector<WrittenSession>{{"claude:s1", "app"}}));
  auto row = only_session();
  EXPECT_EQ(row.message_count, 2);
  EXPECT_EQ(row.attribution_method, "cwd");
  // The lines of claude_assistant count 100 input tokens more than the number passed in, so 5
  // gives 105 here and 1 gives 101 in later tests.
  EXPECT_EQ(row.tokens_in, 105);
  EXPECT_EQ(row.duration_ms, 5000);
  EXPECT_EQ(fx.state(log)->last_parsed_byte_offset, static_cast<std::int64_t>(content.size()));

  // The whole cache is compared, not just the session row, so a pass that merely rewrote its state
  // with other values would fail too.
  const std::string before = fx.dump();
  auto again = index(log);
  EXPECT_EQ(again.sessions_persisted, 0u);
  EXPECT_TRUE(again.written_sessions.empty());
  EXPECT_FALSE(again.live_partial);
  EXPECT_EQ(fx.dump(), before);
}

TEST_F(FileIndexing, AppendedLinesMergeIntoTheStoredRow) {
  vesk::testing::write_file(
      log, claude_line("user", "2025-01-01T00:00:00Z") + claude_assistant("2025-01-01T00:00:05Z", "m1", 5, 7));
  index(log);
  // The second pass reads only these two lines, and its figures are added to the stored ones: 2 +
  // 2 messages and 7 + 2 output tokens. The duration is worked out anew from the first start to
  // the last end, 65 seconds.
  append(log, claude_line("user", "2025-01-01T00:01:00Z") + claude_assistant("2025-01-01T00:01:05Z", "m2", 1, 2));
  EXPECT_EQ(index(log).sessions_persisted, 1u);
  auto row = only_session();
  EXPECT_EQ(row.message_count, 4);
  EXPECT_EQ(row.tokens_in, 105 + 101);
  EXPECT_EQ(row.tokens_out, 9);
  EXPECT_EQ(row.duration_ms, 65000);
}

TEST_F(FileIndexing, UnterminatedLastLineWaitsForItsLineEnd) {
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z"));
  index(log);
  const std::string before = fx.dump();
  std::string next = claude_line("user", "2025-01-01T00:00:09Z");
  // Everything but the newline is written. The line is valid JSON already, yet the pass must leave
  // it alone, since a writer could still be in the middle of it.
  append(log, next.substr(0, next.size() - 1));
  auto partial = index(log);
  EXPECT_TRUE(partial.live_partial);
  EXPECT_EQ(partial.sessions_persisted, 0u);
  EXPECT_EQ(fx.dump(), before);
  // The newline alone completes the line. The pass can count it only because the partial pass
  // before did not move the stored offset past its start.
  append(log, "\n");
  EXPECT_FALSE(index(log).live_partial);
  EXPECT_EQ(only_session().message_count, 2);
}

TEST_F(FileIndexing, EmptyOrOnlyUnterminatedFilesStoreNothing) {
  vesk::testing::write_file(log, "");
  index(log);
  // This text is neither closed JSON nor a closed line. As with the empty file, there is no
  // complete line to resume after, so not even a state row is stored.
  vesk::testing::write_file(fx.claude_root() / "-w-app" / "s2.jsonl", R"({"type":"user")");
  EXPECT_TRUE(index(fx.claude_root() / "-w-app" / "s2.jsonl").live_partial);
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_state"), 0);
  EXPECT_TRUE(fx.sessions().empty());
}

// A log replaced by a link is not followed (the link could lead anywhere outside the log folder): the pass fails
// for that file and what the cache holds for it stays as it was.
TEST_F(FileIndexing, LogReplacedByALinkIsNotFollowed) {
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z"));
  index(log);
  const std::string before = fx.dump();
  const auto elsewhere = fx.dir() / "elsewhere.jsonl";
  // The target is longer than the indexed log and starts with the same line. If the link were
  // followed, the pass would resume at the stored offset and add two messages, which the dump
  // would show.
  vesk::testing::write_file(elsewhere, claude_line("user", "2025-01-01T00:00:00Z") +
                                           claude_line("user", "2025-01-01T00:00:01Z") +
                                           claude_line("user", "2025-01-01T00:00:02Z"));
  // The log has to go first, as create_symlink fails when the path already exists.
  std::filesystem::remove(log);
  std::filesystem::create_symlink(elsewhere, log);
  matcher::ProjectMatcher matcher(fx.roots());
  // Called directly because the fixture's index would turn the expected failure into an exception.
  auto r = index_file(fx.pool(), log, store::SessionSource::Claude, matcher);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(fx.dump(), before);
}

TEST_F(FileIndexing, ShrunkFileIsReadAgainFromTheStart) {
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z") +
                                     claude_line("user", "2025-01-01T00:00:01Z") +
                                     claude_line("user", "2025-01-01T00:00:02Z"));
  index(log);
  // One line in place of three makes the file shorter than the stored offset, so that offset is
  // dropped. The row of the old session must go as well: only_session throws if both the old and
  // the new one are there.
  vesk::testing::write_file(log, claude_line("user", "2025-01-02T00:00:00Z", "", "/w/app", "s9"));
  EXPECT_EQ(index(log).sessions_persisted, 1u);
  auto row = only_session();
  EXPECT_EQ(row.id, "claude:s9");
  EXPECT_EQ(row.message_count, 1);
}

TEST_F(FileIndexing, FilesWithoutMessagesOrProjectKeepOnlyTheirState) {
  // A summary line is read without error but is not a message, and a session without messages gets
  // no row. Its state is stored all the same, so the next pass need not read the line again.
  vesk::testing::write_file(log, claude_line("summary", "2025-01-01T00:00:00Z"));
  EXPECT_EQ(index(log).sessions_persisted, 0u);
  EXPECT_TRUE(fx.sessions().empty());
  EXPECT_TRUE(fx.state(log).has_value());

  // No project has /w/other as its root, so the message is read but leads to no row.
  const auto elsewhere = fx.claude_root() / "-w-other" / "s3.jsonl";
  vesk::testing::write_file(elsewhere, claude_line("user", "2025-01-01T00:00:00Z", "", "/w/other", "s3"));
  EXPECT_EQ(index(elsewhere).sessions_persisted, 0u);
  EXPECT_TRUE(fx.sessions().empty());
  EXPECT_TRUE(fx.state(elsewhere).has_value());
}

TEST_F(FileIndexing, InvalidLineIsRecordedOnTheSessionAndItsState) {
  vesk::testing::write_file(log, "{not json\n" + claude_line("user", "2025-01-01T00:00:00Z"));
  index(log);
  auto row = only_session();
  ASSERT_TRUE(row.index_error.has_value());
  // The same text is kept in both places, so the error can be found from the session and from the
  // file.
  EXPECT_EQ(fx.state(log)->last_error, row.index_error);
}

TEST_F(FileIndexing, MissingFileFailsAndWritesNothing) {
  matcher::ProjectMatcher matcher(fx.roots());
  auto r = index_file(fx.pool(), fx.claude_root() / "gone.jsonl", store::SessionSource::Claude, matcher);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM session_index_state"), 0);
}

// A resumed pass must keep the lines before the stored offset, whatever the new part holds.
TEST_F(FileIndexing, ResumeWithoutNewMessagesKeepsTheStoredRow) {
  vesk::testing::write_file(log,
                            claude_line("user", "2025-01-01T00:00:00Z") + claude_line("user", "2025-01-01T00:00:01Z"));
  index(log);
  append(log, claude_line("summary", "2025-01-01T00:09:00Z"));
  index(log);
  auto row = only_session();
  EXPECT_EQ(row.message_count, 2);
  // The first number is 2025-01-01T00:00:00Z in milliseconds, and 540000 is nine minutes. The
  // summary line adds no message, but its time still moves the end of the session.
  EXPECT_EQ(row.ended_at, 1735689600000 + 540000);
}

TEST_F(FileIndexing, ResumeWithAnotherSessionIdMergesIntoTheFilesRow) {
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z"));
  index(log);
  // The appended line names another session. The row belongs to the file, so it keeps the id from
  // the first pass and no second row appears.
  append(log, claude_line("user", "2025-01-01T00:00:01Z", "", "/w/app", "other"));
  index(log);
  auto row = only_session();
  EXPECT_EQ(row.id, "claude:s1");
  EXPECT_EQ(row.message_count, 2);
}

TEST_F(FileIndexing, SessionWithoutAProjectIsWholeOnceItHasOne) {
  const auto path = fx.claude_root() / "-w-late" / "s4.jsonl";
  vesk::testing::write_file(path, claude_line("user", "2025-01-01T00:00:00Z", "", "/w/late", "s4") +
                                      claude_line("user", "2025-01-01T00:00:01Z", "", "/w/late", "s4"));
  index(path);
  EXPECT_TRUE(fx.sessions().empty());
  append(path, claude_line("user", "2025-01-01T00:00:02Z", "", "/w/late", "s4"));
  index(path);  // still no project: nothing to keep
  EXPECT_TRUE(fx.sessions().empty());
  // The root is stored before the last pass. That pass reads only the fourth line, yet the row
  // must show all 4 messages and the 3 seconds from the first to the last, so the earlier passes
  // have to leave their totals behind without a row.
  fx.add_project("late", "/w/late");
  append(path, claude_line("user", "2025-01-01T00:00:03Z", "", "/w/late", "s4"));
  EXPECT_EQ(index(path).sessions_persisted, 1u);
  auto row = only_session();
  EXPECT_EQ(row.message_count, 4);
  EXPECT_EQ(row.duration_ms, 3000);
}

// Claude Code repeats a message's usage on every content-block line; a message cut by a pass counts once.
TEST_F(FileIndexing, MessageSplitAcrossPassesCountsItsUsageOnce) {
  vesk::testing::write_file(
      log, claude_line("user", "2025-01-01T00:00:00Z") + claude_assistant("2025-01-01T00:00:01Z", "m1", 3, 8));
  index(log);
  // Message m1 now stands on three lines, one before the stored offset and two after it. Each line
  // counts as a message, 3 + 2 user lines = 5, but the usage counts once: 103 input tokens, and
  // 400 output tokens from the latest line instead of 8 + 322 + 400.
  append(log, claude_assistant("2025-01-01T00:00:02Z", "m1", 3, 322) +
                  claude_assistant("2025-01-01T00:00:03Z", "m1", 3, 400) + claude_line("user", "2025-01-01T00:00:04Z"));
  index(log);
  auto row = only_session();
  EXPECT_EQ(row.message_count, 5);
  EXPECT_EQ(row.tokens_in, 103);
  EXPECT_EQ(row.tokens_out, 400);
}

// Codex writes running totals: the latest total is the session's figure, also across passes.
TEST_F(FileIndexing, CodexRunningTotalReplacesTheStoredTokens) {
  const auto path = fx.codex_root() / "2026/02/23/rollout-a.jsonl";
  // The total is written twice with the same figures, and the session still has 100 input tokens,
  // not 200.
  vesk::testing::write_file(path, codex_meta("c1", "2026-02-23T12:00:00Z") + codex_message("2026-02-23T12:00:01Z") +
                                      codex_tokens("2026-02-23T12:00:02Z", 100, 10) +
                                      codex_tokens("2026-02-23T12:00:03Z", 100, 10));
  index(path, store::SessionSource::Codex);
  EXPECT_EQ(only_session().tokens_in, 100);
  append(path, codex_message("2026-02-23T12:01:00Z") + codex_tokens("2026-02-23T12:01:01Z", 150, 12));
  index(path, store::SessionSource::Codex);
  auto row = only_session();
  EXPECT_EQ(row.id, "codex:c1");
  EXPECT_EQ(row.tokens_in, 150);
  EXPECT_EQ(row.tokens_out, 12);
  // Six lines were written in the two passes, and all but the opening meta line count: three in
  // the first pass and two in the second.
  EXPECT_EQ(row.message_count, 5);
}

// A pass whose file was written by another pass after it read the resume point must not write its lines again.
TEST_F(FileIndexing, StaleWriteIsRefused) {
  vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z"));
  index(log);
  append(log, claude_line("user", "2025-01-01T00:00:01Z"));
  matcher::ProjectMatcher matcher(fx.roots());
  // Planning reads the log and prepares the write without storing it. The plan therefore still
  // holds the resume point from before the other pass.
  auto stale = value_or_throw(plan_file(fx.pool(), log, store::SessionSource::Claude, matcher));
  ASSERT_TRUE(stale.write);
  index(log);  // the other pass
  const std::string before = fx.dump();
  auto status = value_or_throw(fx.pool().with_connection(
      [&](store::Connection& db) { return repo::replace_file_sessions(db, *stale.write, 5); }));
  // The other pass has moved the stored resume point since the plan was made. Applying the plan
  // now would add the second line again and give 3 messages, so the write is refused and the cache
  // stays unchanged.
  EXPECT_EQ(status, repo::WriteStatus::Superseded);
  EXPECT_EQ(fx.dump(), before);
  EXPECT_EQ(only_session().message_count, 2);
}

TEST_F(FileIndexing, ConcurrentPassesOverAGrowingFileCountEveryLineOnce) {
  // The file exists before the threads start, so their first passes find an empty log and not a
  // missing one.
  vesk::testing::write_file(log, "");
  std::atomic<bool> done{false};
  auto passes = [&] {
    // Each thread has its own matcher, so the cache and the log are what the two share.
    matcher::ProjectMatcher matcher(fx.roots());
    while (!done) (void)index_file(fx.pool(), log, store::SessionSource::Claude, matcher);
  };
  std::thread a(passes), b(passes);
  // Each line has its own message id, so a line that was lost or counted twice changes the token
  // sums as well as the message count.
  for (int i = 0; i < 200; ++i) append(log, claude_assistant("2025-01-01T00:00:00Z", "m" + std::to_string(i), 1, 1));
  // Set after the last append. A thread looks at it only between passes, so a pass already running
  // is still completed before join returns.
  done = true;
  a.join();
  b.join();
  // The threads may stop before the last lines were indexed. This pass runs alone and picks up
  // what is left, after which the counts must be exact.
  index(log);
  auto row = only_session();
  EXPECT_EQ(row.message_count, 200);
  EXPECT_EQ(row.tokens_in, 200 * 101);
  EXPECT_EQ(row.tokens_out, 200);
}

// What the cache holds for the one log of a fixture, without the log's path (each fixture has its own folder) and
// the write times: its session rows, its resume point and the totals a resumed pass merges into.
std::string indexed(IndexFixture& fx) {
  // Absent values are written as - or -1, so a missing figure differs from a real 0 when two
  // caches are compared.
  std::string out;
  for (const auto& r : fx.sessions()) {
    out += r.id + "|" + r.source_session_id.value_or("-") + "|" + r.project_id.value_or("-") + "|" +
           r.attribution_method + "|" + r.cwd.value_or("-") + "|" + std::to_string(r.started_at.value_or(-1)) + "|" +
           std::to_string(r.ended_at.value_or(-1)) + "|" + std::to_string(r.duration_ms.value_or(-1)) + "|" +
           std::to_string(r.message_count) + "|" + std::to_string(r.tokens_in.value_or(-1)) + "|" +
           std::to_string(r.tokens_out.value_or(-1)) + "|" + r.model.value_or("-") + "|" + r.index_error.value_or("-") +
           "\n";
  }
  out += "state " + std::to_string(fx.count("SELECT COUNT(*) FROM session_index_state"));
  // MAX turns the single state row into one number, and COALESCE gives -1 when there is no row, so
  // the text has the same shape in both cases.
  for (const char* column : {"file_size", "last_parsed_byte_offset", "live_partial"})
    out += " " +
           std::to_string(fx.count(std::string("SELECT COALESCE(MAX(") + column + "), -1) FROM session_index_state"));
  // The 13 passed along is the number of columns selected, so a column added to the query has to
  // be counted there too.
  out += "\ntotals " + fx.text_rows(
                           "SELECT byte_offset, id, source_session_id, cwd, started_at, ended_at, "
                           "message_count, tokens_in, tokens_out, tokens_in_is_total, tokens_out_is_total, "
                           "model, index_error FROM session_index_totals",
                           13);
  return out;
}

// The watcher's passes over a growing log, one after each change, leave what one index of the final file into a
// fresh cache gives: the same row (or none), resume point and totals, whether the session belongs to a project,
// belongs to none, gains one between two passes, or its file is replaced.
TEST(IncrementalIndexing, PassesAfterEachChangeEqualAFreshIndexOfTheFinalFile) {
  using store::SessionSource;
  // The fields are filled by position in the cases below, so their order matters: in {text, false,
  // late} the false means that the text is appended.
  struct Step {
    std::string text;
    bool replace = false;                                   // the file is written anew (shorter) instead of appended to
    std::optional<std::string> add_project = std::nullopt;  // a project root stored before this step's pass
  };
  struct Case {
    std::string_view name;
    SessionSource source;
    // Stated apart from the comparison of the two caches, which would also succeed if both were
    // wrongly empty.
    std::size_t rows;  // session rows at the end: 1 in a project, none outside
    std::vector<Step> steps;
  };
  const std::string late = "/w/late";
  const std::string t0 = "2025-01-01T00:00:00Z", t1 = "2025-01-01T00:01:00Z", t2 = "2025-01-01T00:02:00Z";
  const std::string summary = R"({"type":"summary","timestamp":"2025-01-01T00:09:00Z"})"
                              "\n";
  // Each inner list is one step, followed by one pass. In the case of the cut message, m1 has 8
  // output tokens after the first pass and 322 after the second; the resumed pass must end with
  // 322, as a single read of both lines does, and not with 330.
  const Case cases[] = {
      {"inside, appends with messages",
       SessionSource::Claude,
       1,
       {{claude_line("user", t0) + claude_assistant(t0, "m1", 5, 7)},
        {claude_assistant(t1, "m2", 1, 2)},
        {claude_line("user", t2)}}},
      {"inside, an append without a message", SessionSource::Claude, 1, {{claude_line("user", t0)}, {summary}}},
      {"outside, appends with messages",
       SessionSource::Claude,
       0,
       {{claude_line("user", t0, "", late) + claude_assistant(t0, "m1", 5, 7, late)},
        {claude_assistant(t1, "m2", 1, 2, late)},
        {claude_line("user", t2, "", late)}}},
      {"outside, an append without a message",
       SessionSource::Claude,
       0,
       {{claude_line("user", t0, "", late)}, {summary}}},
      {"outside, a message cut by a pass",
       SessionSource::Claude,
       0,
       {{claude_line("user", t0, "", late) + claude_assistant(t0, "m1", 3, 8, late)},
        {claude_assistant(t1, "m1", 3, 322, late) + claude_line("user", t2, "", late)}}},
      {"outside, the session named only after the first pass",
       SessionSource::Claude,
       0,
       {{summary}, {claude_line("user", t0, "", late, "named")}, {claude_line("user", t1, "", late, "other")}}},
      {"the project appears, then an append with a message",
       SessionSource::Claude,
       1,
       {{claude_line("user", t0, "", late) + claude_assistant(t0, "m1", 5, 7, late)},
        {claude_line("user", t1, "", late)},
        {claude_assistant(t2, "m2", 1, 2, late), false, late}}},
      {"the project appears, then an append without a message",
       SessionSource::Claude,
       1,
       {{claude_line("user", t0, "", late) + claude_line("user", t1, "", late)}, {summary, false, late}}},
      {"the project appears for a Codex running total",
       SessionSource::Codex,
       1,
       {{codex_meta("c1", t0, late) + codex_message(t0) + codex_tokens(t0, 100, 10)},
        {codex_message(t1) + codex_tokens(t1, 150, 12), false, late},
        {codex_message(t2)}}},
      {"outside, the file replaced by a shorter one",
       SessionSource::Claude,
       0,
       {{claude_line("user", t0, "", late) + claude_line("user", t1, "", late) + claude_line("user", t2, "", late)},
        {claude_line("user", t2, "", late, "s9"), true}}},
      {"inside, the file replaced, then appended to",
       SessionSource::Claude,
       1,
       {{claude_line("user", t0) + claude_line("user", t1) + claude_line("user", t2)},
        {claude_line("user", t2, "", "/w/app", "s9"), true},
        {claude_assistant(t2, "m3", 4, 4, "/w/app", "s9")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is relative because the two fixtures have separate homes. The folder name matches
    // no project here, so attribution has to come from the cwd in the lines.
    const auto relative = c.source == SessionSource::Claude
                              ? std::filesystem::path(".claude/projects/-elsewhere/s1.jsonl")
                              : std::filesystem::path(".codex/sessions/2025/a.jsonl");
    IndexFixture live;
    live.add_project("app", "/w/app");
    const auto path = live.home() / relative;
    std::string content;
    for (const auto& step : c.steps) {
      if (step.add_project) live.add_project("late", *step.add_project);
      // Mirrors what the file holds after the step: the new text alone after a replacement,
      // otherwise all text so far. The fresh index is later given exactly these bytes.
      content = step.replace ? step.text : content + step.text;
      if (step.replace) {
        vesk::testing::write_file(path, content);
      } else {
        std::filesystem::create_directories(path.parent_path());
        append(path, step.text);
      }
      // Made after the project was added; a matcher kept from the step before would not know the
      // new root.
      matcher::ProjectMatcher matcher(live.roots());
      value_or_throw(index_file(live.pool(), path, c.source, matcher));
    }

    IndexFixture fresh;
    fresh.add_project("app", "/w/app");
    // All projects are stored before the single pass, since the fresh cache has to match the state
    // after the last step, not the course of events.
    for (const auto& step : c.steps) {
      if (step.add_project) fresh.add_project("late", *step.add_project);
    }
    vesk::testing::write_file(fresh.home() / relative, content);
    matcher::ProjectMatcher matcher(fresh.roots());
    value_or_throw(index_file(fresh.pool(), fresh.home() / relative, c.source, matcher));
    EXPECT_EQ(live.sessions().size(), c.rows);
    EXPECT_EQ(indexed(live), indexed(fresh));
  }
}

// A pass over a grown log reads from where the last one stopped, never from the first byte again: in a project
// (where the session has a row) and outside every project (where it has none).
TEST(IncrementalIndexing, APassReadsOnlyWhatWasAppended) {
  for (const std::string cwd : {"/w/app", "/w/elsewhere"}) {
    SCOPED_TRACE(cwd);
    IndexFixture fx;
    fx.add_project("app", "/w/app");
    const auto path = fx.claude_root() / "-elsewhere" / "s1.jsonl";
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += claude_assistant("2025-01-01T00:00:00Z", "m" + std::to_string(i), 1, 1, cwd);
    vesk::testing::write_file(path, lines);
    matcher::ProjectMatcher matcher(fx.roots());
    value_or_throw(index_file(fx.pool(), path, store::SessionSource::Claude, matcher));

    // The first addition brings a message and the second does not. Both must resume, since a pass
    // without messages could just as easily fall back to reading the whole file.
    for (const std::string& added : {claude_assistant("2025-01-01T00:01:00Z", "new", 1, 1, cwd),
                                     claude_line("summary", "2025-01-01T00:02:00Z", "", cwd)}) {
      // Taken before the append. The log ends in a newline at this point, so its size is also the
      // offset the last pass stored.
      const auto offset = static_cast<std::int64_t>(std::filesystem::file_size(path));
      append(path, added);
      std::vector<std::int64_t> reads;
      std::mutex reads_mutex;
      ReaderOptions options;
      options.on_part_start = [&](std::int64_t begin) {
        // The hook may be called from whichever thread starts a part, so the list is guarded.
        std::lock_guard lock(reads_mutex);
        reads.push_back(begin);
      };
      value_or_throw(index_file(fx.pool(), path, store::SessionSource::Claude, matcher, options));
      // Exactly one part, starting at the old end. A further read from byte 0 would add a second
      // entry even if the stored figures came out right.
      EXPECT_EQ(reads, std::vector<std::int64_t>{offset}) << added;
    }
    // The 200 first messages and the one added; the summary line adds none. The totals are the
    // same outside a project, where the sessions table stays empty.
    EXPECT_EQ(fx.count("SELECT message_count FROM session_index_totals"), 201);
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM sessions"), cwd == "/w/app" ? 1 : 0);
  }
}

}  // namespace
}  // namespace vesk::sessions::file_indexer
