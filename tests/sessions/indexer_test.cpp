/*
 * Runs the whole indexer over a temporary home and checks three things together: the returned
 * summary, the progress messages in order, and the rows left in the database. Log files are
 * written under the Claude and Codex roots, a run walks and indexes them, and its messages are
 * collected by a sink that can be told to refuse. Trouble with a single file is expected to be
 * counted and reported while the run goes on, whereas a refused message ends it.
 */
#include "sessions/indexer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include <gtest/gtest.h>

#include "sessions/index_fixture.h"
#include "sessions/log_lines.h"
#include "sessions/parallel.h"
#include "support/temp_dir.h"

namespace vesk::sessions::indexer {
namespace {

using namespace vesk::sessions::testing;
namespace fs = std::filesystem;

// Holds one database, one home folder and the messages of the latest run. The project added at
// /w/app is what logs with that working folder are matched to.
class FullRun : public ::testing::Test {
 protected:
  FullRun() { fx.add_project("app", "/w/app"); }

  // Messages are cleared first, so a second run in the same test is judged by its own messages.
  // With refuse_after set to 2, two messages are stored and the third gets the error.
  Result<SessionIndexSummary> run() {
    messages.clear();
    ProgressSink sink = [this](std::string m) -> Result<void> {
      if (refuse_after && messages.size() >= *refuse_after) return fail(AppError::io("channel closed"));
      messages.push_back(std::move(m));
      return {};
    };
    return index_all_sessions(fx.home(), fx.pool(), sink);
  }
  // A message starts with {"event":" which is 10 characters long, so the name runs from there to
  // the next quote. For started that quote is at 17, giving 7 characters.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.substr(10, m.find('"', 10) - 10));
    return out;
  }

  IndexFixture fx;
  std::vector<std::string> messages;
  // Empty means that the sink accepts everything.
  std::optional<std::size_t> refuse_after;
};

// Having no log folder is a success with zero counts, and the daily activity message is still sent
// between started and finished.
TEST_F(FullRun, NoRootsStillPurgesCountsAndRebuilds) {
  auto summary = run();
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (SessionIndexSummary{0, 0, 0, 0, 0}));
  EXPECT_EQ(events(), (std::vector<std::string>{"started", "app", "finished"}));
}

// Three files are processed and two persisted: c.jsonl belongs to no project, and it raises
// neither unmatched_count nor error_count.
TEST_F(FullRun, MessagesOfBothRootsInOrder) {
  vesk::testing::write_file(fx.claude_root() / "-w-app/a.jsonl",
                            claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", "a"));
  // The second line lacks its closing brace, like a log still being written. The complete line
  // before it is enough for the session to be stored, and the file is reported as live_partial.
  vesk::testing::write_file(fx.claude_root() / "-w-app/b.jsonl",
                            claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", "b") + R"({"type":"user")");
  vesk::testing::write_file(fx.claude_root() / "-w-none/c.jsonl",
                            claude_line("user", "2025-01-01T00:00:00Z", "", "/w/none", "c"));
  // An empty root still counts in root_count and sends sourceStarted, with no fileIndexed after
  // it.
  fs::create_directories(fx.codex_root());
  auto summary = run();
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (SessionIndexSummary{2, 3, 2, 0, 0}));
  const auto ev = events();
  EXPECT_EQ(ev, (std::vector<std::string>{"started", "sourceStarted", "fileIndexed", "fileIndexed", "fileIndexed",
                                          "sourceStarted", "app", "finished"}));
  EXPECT_EQ(messages[1],
            R"({"event":"sourceStarted","data":{"source":"claude","root_path":")" + fx.claude_root().string() + "\"}}");
  // The message is found by its file name, so the check does not depend on its place among the
  // three fileIndexed messages.
  bool live_reported = false;
  for (const auto& m : messages) {
    if (m.find("b.jsonl") != std::string::npos) live_reported = m.find(R"("live_partial":true)") != std::string::npos;
  }
  EXPECT_TRUE(live_reported);

  // The unmatched file keeps no row, so its state is purged and the next run reads it again from its start.
  auto again = run();
  ASSERT_TRUE(again);
  // Nothing was added to the logs in between, so the matched files are not persisted again.
  EXPECT_EQ(again->sessions_persisted, 0u);
  EXPECT_TRUE(fx.state(fx.claude_root() / "-w-none/c.jsonl").has_value());
}

// Indexing a file directly does not apply the rule about index folders; the full run does. It must
// therefore both skip the file and remove the session row and the resume state that the direct
// call left behind.
TEST_F(FullRun, CodexIndexFolderRowsArePurgedAndNotIndexed) {
  const fs::path in_index = fx.codex_root() / "index/x.jsonl";
  vesk::testing::write_file(in_index, codex_meta("x", "2026-01-01T00:00:00Z") + codex_message("2026-01-01T00:00:01Z"));
  matcher::ProjectMatcher matcher(fx.roots());
  ASSERT_TRUE(
      file_indexer::index_file(fx.pool(), in_index, store::SessionSource::Codex, matcher));  // as the watcher would
  ASSERT_EQ(fx.sessions().size(), 1u);
  vesk::testing::write_file(fx.codex_root() / "2026/01/01/y.jsonl",
                            codex_meta("y", "2026-01-01T00:00:00Z") + codex_message("2026-01-01T00:00:01Z"));
  auto summary = run();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files_processed, 1u);
  auto rows = fx.sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "codex:y");
  EXPECT_FALSE(fx.state(in_index));
}

TEST_F(FullRun, AFileThatCannotBeOpenedIsReportedAndTheRunGoesOn) {
  vesk::testing::write_file(fx.claude_root() / "-w-app/a.jsonl",
                            claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", "a"));
  // A socket named like a log: listed by the walk, refused by open() even for root.
  const fs::path socket_path = fx.claude_root() / "-w-app/s.jsonl";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating zero that strcpy writes. A very long temporary
  // path fails here instead of overrunning the array.
  ASSERT_LT(socket_path.native().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socket_path.c_str());
  // Binding is what creates the socket file on disk, so it has to happen before the run.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto summary = run();
  ::close(fd);
  ASSERT_TRUE(summary);
  // The refused file counts as processed as well as an error: two processed, one persisted, one
  // error.
  EXPECT_EQ(*summary, (SessionIndexSummary{1, 2, 1, 0, 1}));
  bool reported = false;
  for (const auto& m : messages) {
    reported |= m == R"({"event":"fileIndexError","data":{"source":"claude","source_path":")" + socket_path.string() +
                         R"x(","message":"No such device or address (os error 6)"}})x";
  }
  EXPECT_TRUE(reported);
}

TEST_F(FullRun, AFifoNamedLikeALogIsAnErrorOfItsOwnAndTheRunFinishes) {
  vesk::testing::write_file(fx.claude_root() / "-w-app/a.jsonl",
                            claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", "a"));
  const fs::path fifo = fx.claude_root() / "-w-app/f.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading can block until a writer appears, so the run gets its own thread
  // and the test waits for a limited time.
  auto pending = std::async(std::launch::async, [this] { return run(); });
  if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Opening the FIFO for writing releases a reader stuck in open(); its read then sees the end at once.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails when nobody is reading, so there may be no descriptor
    // to close.
    if (writer >= 0) ::close(writer);
    // The run uses this fixture's members, so it has to end before the test does.
    pending.wait();
    FAIL() << "index_sessions hung on a FIFO";
  }
  auto summary = pending.get();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(*summary, (SessionIndexSummary{1, 2, 1, 0, 1}));
  // Unlike the socket, which fails in open(), the FIFO is turned down for its file type, and is
  // reported exactly once.
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       R"({"event":"fileIndexError","data":{"source":"claude","source_path":")" + fifo.string() +
                           R"(","message":"not a regular file"}})"),
            1);
  EXPECT_EQ(fx.sessions().size(), 1u);
}

// The list is handed straight to the parallel step, bypassing the walk, so gone.jsonl plays a file
// deleted between listing and reading. Its result carries the failure, and a.jsonl is still
// stored.
TEST_F(FullRun, FilesThatVanishAfterTheWalkAreErrorsOfTheirOwn) {
  vesk::testing::write_file(fx.claude_root() / "-w-app/a.jsonl",
                            claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", "a"));
  const std::vector<fs::path> files{fx.claude_root() / "-w-app/gone.jsonl", fx.claude_root() / "-w-app/a.jsonl"};
  matcher::ProjectMatcher matcher(fx.roots());
  auto results = parallel::index_files_in_parallel(files, fx.pool(), matcher, store::SessionSource::Claude);
  ASSERT_EQ(results.size(), 2u);
  int errors = 0;
  for (const auto& r : results) errors += r.result ? 0 : 1;
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(fx.sessions().size(), 1u);
}

// The sink's own error comes back as the result of the run, and no message is recorded after the
// refusal.
TEST_F(FullRun, ARefusedMessageEndsTheRun) {
  vesk::testing::write_file(fx.claude_root() / "-w-app/a.jsonl", claude_line("user", "2025-01-01T00:00:00Z"));
  refuse_after = 2;
  auto summary = run();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().message(), "channel closed");
  EXPECT_EQ(messages.size(), 2u);
}

// The rebuild comes after the indexing, so its failure is written to stderr and the summary still
// succeeds.
TEST_F(FullRun, AFailedDailyActivityRebuildOnlyDropsTheAppMessage) {
  ok_or_throw(fx.pool().with_connection([](store::Connection& db) { return db.exec("DROP TABLE daily_activity"); }));
  ::testing::internal::CaptureStderr();
  auto summary = run();
  // Capturing ends before the first assertion, because a failed ASSERT returns at once and would
  // leave stderr redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(summary);
  EXPECT_EQ(events(), (std::vector<std::string>{"started", "finished"}));
  EXPECT_EQ(err, "daily_activity rebuild failed after session index: no such table: daily_activity\n");
}

TEST_F(FullRun, ManyFilesAllIndexedOnce) {
  for (int i = 0; i < 300; ++i) {
    const std::string id = "s" + std::to_string(i);
    vesk::testing::write_file(fx.claude_root() / ("-w-app/" + id + ".jsonl"),
                              claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", id) +
                                  claude_assistant("2025-01-01T00:00:01Z", "m", 1, 1, "/w/app", id));
  }
  auto summary = run();
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (SessionIndexSummary{1, 300, 300, 0, 0}));
  // Each file holds two lines, so a line folded twice would push message_count past 2 and drop the
  // row from this count.
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM sessions WHERE message_count = 2 AND tokens_in = 101"), 300);
}

}  // namespace
}  // namespace vesk::sessions::indexer
