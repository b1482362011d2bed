/*
 * Checks how one log becomes a session record: which lines count, where the next pass resumes, how
 * errors are tallied and how much memory long lines may take. A test writes known bytes to a log,
 * reads them with parse and compares the outcome with figures worked out from those bytes. Later
 * tests read a log both whole and in parts, or several logs at once under one LineBudget and
 * PartRunner. The options hold pointers to budget and runner, so both have to outlive the read.
 */
#include "sessions/file_indexer.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sessions/index_fixture.h"
#include "sessions/indexer.h"
#include "sessions/line_budget.h"
#include "sessions/log_lines.h"
#include "sessions/part_runner.h"
#include "support/temp_dir.h"

namespace vesk::sessions::file_indexer {
namespace {

using namespace vesk::sessions::testing;
namespace fs = std::filesystem;

// Reads one log without a cache, and turns a failed Result into an exception so that a test stops
// there. With no offset given the reader gets no previous state at all, which is not the same
// input as a state whose offset is 0.
SessionParseOutcome parse(const fs::path& path, std::optional<std::int64_t> from = std::nullopt,
                          store::SessionSource source = store::SessionSource::Claude, ReaderOptions limits = {}) {
  std::optional<SessionIndexState> previous;
  if (from) {
    previous.emplace();
    // Only the offset is filled in, so a resumed read in these tests depends on nothing else a
    // stored state would hold.
    previous->last_parsed_byte_offset = *from;
  }
  return value_or_throw(parse_session_file(source, path, previous, limits));
}

class Reader : public ::testing::Test {
 protected:
  fs::path file(std::string_view name, std::string_view content) {
    const fs::path p = dir / name;
    vesk::testing::write_file(p, content);
    return p;
  }
  vesk::testing::TempDir dir;
};

TEST_F(Reader, EmptyFile) {
  auto out = parse(file("e.jsonl", ""));
  EXPECT_EQ(out.session.message_count, 0);
  EXPECT_EQ(out.next_offset, 0);
  EXPECT_FALSE(out.live_partial_reason);
  EXPECT_EQ(out.session.id, "claude:e");  // no sessionId: the file's stem
}

TEST_F(Reader, UnterminatedLastLineIsLeftForTheNextPass) {
  const std::string complete = claude_line("user", "2025-01-01T00:00:00Z");
  // The line is complete JSON and lacks only its line end. It is therefore the missing newline,
  // not a parse failure, that keeps it out of the count.
  const std::string open_line = R"({"type":"user","timestamp":"2025-01-01T00:00:09Z"})";
  auto out = parse(file("a.jsonl", complete + open_line));
  EXPECT_EQ(out.session.message_count, 1);
  // The offset stops at the start of the open line, not at the end of the file, so the next pass
  // reads that line again as a whole.
  EXPECT_EQ(out.next_offset, static_cast<std::int64_t>(complete.size()));
  EXPECT_EQ(out.live_partial_reason, std::string(kLiveSessionReason));
}

TEST_F(Reader, LineEndsBlankLinesAndWhiteSpace) {
  // One record, then a bare LF and a bare CR LF. Both of those are skipped as blank without an
  // error, while the line of three spaces added below is handed to the parser and fails.
  const std::string crlf = R"({"type":"user"})"
                           "\r\n"
                           "\n"
                           "\r\n";
  auto out = parse(file("b.jsonl", crlf + "   \n" + R"({"type":"user"})" + "\n\r"));
  EXPECT_EQ(out.session.message_count, 2);
  EXPECT_EQ(out.nonfatal_errors, 1);  // the line of spaces
  EXPECT_FALSE(out.live_partial_reason);
  EXPECT_EQ(out.next_offset, static_cast<std::int64_t>(fs::file_size(dir / "b.jsonl")));  // the lone CR is consumed
}

TEST_F(Reader, StoredOffsetBeyondTheEndRestartsAndAtTheEndReadsNothing) {
  const std::string content = claude_line("user", "2025-01-01T00:00:00Z") + claude_line("user", "2025-01-01T00:00:01Z");
  const auto p = file("c.jsonl", content);
  // Five bytes past the end means the file can no longer be the one the offset was stored for, so
  // reading starts at 0 and both lines count. An offset equal to the size is still valid and
  // simply leaves nothing to read.
  auto restarted = parse(p, static_cast<std::int64_t>(content.size()) + 5);
  EXPECT_EQ(restarted.session.message_count, 2);
  EXPECT_EQ(restarted.start_offset, 0);
  auto at_end = parse(p, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(at_end.session.message_count, 0);
  EXPECT_EQ(at_end.next_offset, static_cast<std::int64_t>(content.size()));
}

TEST_F(Reader, BadLinesAreCountedAndTheLastErrorKept) {
  auto out = parse(file("d.jsonl", "{bad\n" + claude_line("user", "2025-01-01T00:00:00Z") + "[1,\n"));
  EXPECT_EQ(out.nonfatal_errors, 2);
  EXPECT_EQ(out.session.message_count, 1);
  // The text is compared with what a file holding just the second bad line gives. This works only
  // while error texts carry neither the file's name nor the line's position.
  const std::string second_error = *out.session.index_error;
  auto only_second = parse(file("d2.jsonl", "[1,\n"));
  EXPECT_EQ(only_second.session.index_error, second_error);
}

TEST_F(Reader, BinaryAndInvalidUtf8FilesOnlyCountErrors) {
  std::string noise(1 << 20, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& c : noise) c = static_cast<char>(rng());
  // The added newline closes the last stretch of noise. Without it, whatever follows the last
  // random newline would be an unterminated tail and would not be judged.
  auto out = parse(file("noise.jsonl", noise + "\n"));
  EXPECT_EQ(out.session.message_count, 0);
  EXPECT_GT(out.nonfatal_errors, 0);
  // Byte C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. The line costs one error,
  // and the reader carries on with the next line.
  auto bad_utf8 = parse(
      file("u.jsonl", "{\"type\":\"user\",\"cwd\":\"\xc3\x28\"}\n" + claude_line("user", "2025-01-01T00:00:00Z")));
  EXPECT_EQ(bad_utf8.nonfatal_errors, 1);
  EXPECT_EQ(bad_utf8.session.message_count, 1);
}

TEST_F(Reader, OutOfRangeTimestampsAndTokenCountsAreSkipped) {
  // February 30 does not exist, and the second timestamp exceeds 64 bits. The third fits as it
  // stands, but times 1000 it falls just below the lowest 64-bit value. Such values are dropped
  // one by one while their lines still count as messages, hence 3 messages and no error. Input
  // tokens skip -5, then add 10 to the largest value, which stays at the maximum.
  auto out = parse(file(
      "t.jsonl",
      R"({"type":"user","timestamp":"2025-02-30T00:00:00Z","usage":{"input_tokens":-5,"output_tokens":123456789012345678901}})"
      "\n"
      R"({"type":"user","timestamp":99999999999999999999,"usage":{"input_tokens":9223372036854775807}})"
      "\n"
      R"({"type":"user","timestamp":-9223372036854776,"usage":{"input_tokens":10}})"
      "\n"));
  EXPECT_EQ(out.nonfatal_errors, 0);
  EXPECT_EQ(out.session.message_count, 3);
  EXPECT_EQ(out.session.started_at, std::nullopt);
  EXPECT_EQ(out.session.tokens_in, std::numeric_limits<std::int64_t>::max());  // saturates, never wraps
  EXPECT_EQ(out.session.tokens_out, std::nullopt);
}

TEST_F(Reader, HundredMegabyteLineIsParsed) {
  std::string big = R"({"type":"user","timestamp":"2025-01-01T00:00:00Z","message":{"content":")";
  big.append(100u << 20, 'x');
  big += "\"}}\n";
  auto out = parse(file("big.jsonl", big + claude_line("user", "2025-01-01T00:00:01Z")));
  EXPECT_EQ(out.nonfatal_errors, 0);
  EXPECT_EQ(out.session.message_count, 2);
  // One second lies between the two lines, so the result also shows that the timestamp in the huge
  // line was read and not just the line counted.
  EXPECT_EQ(out.session.duration_ms, 1000);
}

TEST_F(Reader, LineOverTheLimitIsOneErrorAndUnterminatedOnesAreNotKept) {
  std::string big = R"({"type":"user","message":")";
  big.append(3u << 20, 'y');
  big += "\"}";
  const std::string after = claude_line("user", "2025-01-01T00:00:01Z");
  // The first option is the cap on one line, here 1 MiB against a line of a little over 3 MiB.
  const ReaderOptions limits{1 << 20};
  auto out = parse(file("over.jsonl", big + "\n" + after), std::nullopt, store::SessionSource::Claude, limits);
  EXPECT_EQ(out.nonfatal_errors, 1);
  EXPECT_EQ(out.session.message_count, 1);
  // The refused line is passed over together with its newline, the 1 in the sum, so a later pass
  // does not meet it again.
  EXPECT_EQ(out.next_offset, static_cast<std::int64_t>(big.size() + 1 + after.size()));

  // Without a line end the same long line is no error yet. The offset stays at its start, and it
  // is judged once its newline has been written.
  auto open_tail = parse(file("open.jsonl", after + big), std::nullopt, store::SessionSource::Claude, limits);
  EXPECT_EQ(open_tail.nonfatal_errors, 0);
  EXPECT_TRUE(open_tail.live_partial_reason);
  EXPECT_EQ(open_tail.next_offset, static_cast<std::int64_t>(after.size()));
}

TEST_F(Reader, LinesAcrossChunkBoundaries) {
  std::string content;
  int lines = 0;
  while (content.size() < (3u << 20)) {
    // Each line is one byte longer than the one before, so line ends drift across the reader's
    // chunk boundaries instead of falling at the same place in each chunk.
    content += claude_line("user", "2025-01-01T00:00:00Z", R"(,"pad":")" + std::string(lines % 5000, 'p') + "\"");
    ++lines;
  }
  auto out = parse(file("chunks.jsonl", content));
  EXPECT_EQ(out.session.message_count, lines);
  EXPECT_EQ(out.nonfatal_errors, 0);
}

// Lines longer than the reader's buffer are held under the run's line budget, across the parts of a log and the
// logs read at the same time: what is held at once never passes the budget, a line longer than the whole budget
// (but under the per-line cap) is still read, alone, and a line over the cap is passed over without being held. A
// line is charged what its parse touches too: a line of small values ([0,0,…]) costs its bytes and 4 index bytes
// per value and comma, and one whose parse would pass the parse cap is passed over unheld, while a line of text as
// long is read.
TEST(ReaderBudget, LongLinesAreHeldUnderTheRunsBudget) {
  vesk::testing::TempDir dir;
  enum class Content { Text, Zeros, TextThenZeros };  // what the long lines hold: "xxx…", [0,0,…], or the two in turn
  // The bytes argument sizes the content, not the line. Text adds two quotes and 73 bytes of
  // surrounding JSON, so 3 MiB gives 3145728 + 75 = 3145803 bytes before the newline. The array
  // form is one byte shorter: 1.5 MiB gives 1572864 + 74 = 1572938. The error patterns in the
  // cases depend on these sums.
  auto long_line = [](std::size_t bytes, std::string_view time, bool zeros) {
    std::string line = R"({"type":"user","timestamp":")" + std::string(time) + R"(","message":{"content":)";
    if (zeros) {
      line += '[';
      for (std::size_t i = 1; i < bytes / 2; ++i) line += "0,";
      line += "0]";
    } else {
      line += '"';
      line.append(bytes, 'x');
      line += '"';
    }
    return line + "}}\n";
  };
  // A short line precedes each long one, so a log that is read in full has twice as many messages
  // as its line count, and a refused long line costs one of them. For TextThenZeros the
  // odd-numbered long lines are the arrays: of four, two are refused, which leaves 4 + 2 = 6
  // messages.
  auto log_of = [&](int lines, std::size_t bytes, Content content) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
      const bool zeros = content == Content::Zeros || (content == Content::TextThenZeros && i % 2 == 1);
      text += claude_line("user", "2025-01-01T00:00:00Z");
      text += long_line(bytes, "2025-01-01T00:00:0" + std::to_string(i % 10) + "Z", zeros);
    }
    return text;
  };
  constexpr std::size_t MiB = std::size_t{1} << 20;
  struct Case {
    std::string what;
    int files, lines;
    std::size_t line_bytes;
    std::int64_t budget, cap;
    std::int64_t messages, errors;  // per file
    std::int64_t least_peak;        // the budget held at least this much at some point
    Content content = Content::Text;
    std::int64_t parse_cap = kMaxLineParseBytes;
    std::int64_t most_peak = std::numeric_limits<std::int64_t>::max();  // and never more than this
    std::string error_pattern = "";                                     // the error text of the last refused line
  };
  // An array of 1.5 MiB has about 1.5 Mi values and commas together; at 4 bytes each that is 6 MiB
  // of index, plus 1.5 MiB of text, or 7.5 MiB. This fits a parse cap of 64 MiB but not one of 4
  // MiB. With a budget of 1 MiB and a least peak of 1 MiB, a longer line must be charged exactly
  // the whole budget.
  const Case cases[] = {
      {"two logs of four 1.5 MiB lines, parts at once, a budget for one line", 2, 4, 3 * MiB / 2, 2 * MiB, 4 * MiB, 8,
       0, 3 * MiB / 2},
      {"one log of six 1.5 MiB lines, a budget for three", 1, 6, 3 * MiB / 2, 5 * MiB, 4 * MiB, 12, 0, 3 * MiB / 2},
      {"lines longer than the whole budget, under the cap", 2, 3, 3 * MiB / 2, 1 * MiB, 4 * MiB, 6, 0, 1 * MiB},
      {"lines over the cap are passed over unheld", 2, 3, 3 * MiB, 8 * MiB, 2 * MiB, 3, 3, 0, Content::Text,
       kMaxLineParseBytes, 0, "line of 3145803 bytes exceeds the limit of 2097152 bytes"},
      // Two lines of 1.5 MiB hold 3 MiB of bytes at most; each of [0,0,…] costs five times its bytes alone.
      {"lines of [0,0,…] are charged their bytes and their index", 1, 2, 3 * MiB / 2, 64 * MiB, 4 * MiB, 4, 0,
       15 * MiB / 2, Content::Zeros},
      {"a line of [0,0,…] over the parse cap is passed over unheld, one of text as long is read", 1, 4, 3 * MiB / 2,
       64 * MiB, 4 * MiB, 6, 2, 3 * MiB / 2, Content::TextThenZeros, 4 * MiB, 4 * MiB,
       "line of 1572938 bytes needs [0-9]+ bytes to parse, exceeding the limit of 4194304 bytes"},
  };
  for (const auto& c : cases) {
    // Budget and runner are new for each case, because the peak only has meaning for the reads of
    // that case.
    LineBudget budget(c.budget);
    PartRunner runner(4);
    // At 64 KiB the part size is low enough for logs of several MiB to be split, so lines of one
    // log compete for the budget as well as lines of different logs.
    ReaderOptions limits{c.cap, 64 << 10, 8, &runner};
    limits.budget = &budget;
    limits.max_line_parse_bytes = c.parse_cap;
    std::vector<fs::path> paths;
    for (int f = 0; f < c.files; ++f) {
      paths.push_back(dir / (std::to_string(paths.size()) + "-" + std::to_string(&c - cases) + ".jsonl"));
      vesk::testing::write_file(paths.back(), log_of(c.lines, c.line_bytes, c.content));
    }
    // Declared after the budget, the runner and the limits, so it is destroyed before them. A
    // future from std::async waits in its destructor, which keeps those objects alive for a read
    // still running if get throws for an earlier one.
    std::vector<std::future<SessionParseOutcome>> reads;
    for (const auto& p : paths) {
      reads.push_back(std::async(std::launch::async,
                                 [&, p] { return parse(p, std::nullopt, store::SessionSource::Claude, limits); }));
    }
    for (auto& r : reads) {
      const auto out = r.get();
      EXPECT_EQ(out.session.message_count, c.messages) << c.what;
      EXPECT_EQ(out.nonfatal_errors, c.errors) << c.what;
      if (!c.error_pattern.empty()) {
        EXPECT_THAT(out.session.index_error.value_or(""), ::testing::MatchesRegex(c.error_pattern)) << c.what;
      }
    }
    EXPECT_LE(budget.peak(), c.budget) << c.what;
    EXPECT_GE(budget.peak(), c.least_peak) << c.what;
    EXPECT_LE(budget.peak(), c.most_peak) << c.what;
    // A least peak of 0 stands for a case in which no line may be held at all. The lower bound
    // above is met by any peak then, so the exact value is checked here.
    if (c.least_peak == 0) {
      EXPECT_EQ(budget.peak(), 0) << c.what;
    }
    // Whatever was charged has to be given back, for lines that were refused as well, or later
    // reads under the same budget would find less room.
    EXPECT_EQ(budget.held(), 0) << c.what;
  }
}

// Every reader of one cache holds its long lines under the cache's one budget: a full index run and the watcher's
// pass over one file (which may overlap) draw on the same bytes, not on a budget each.
TEST(ReaderBudget, ReadsThroughOneCacheShareItsBudget) {
  constexpr std::int64_t kLine = std::int64_t{3} << 19;  // 1.5 MiB: longer than the reader's buffer
  const std::string long_line = R"({"type":"user","timestamp":"2025-01-01T00:00:01Z","message":{"content":")" +
                                std::string(static_cast<std::size_t>(kLine), 'x') + "\"}}\n";
  for (const bool full_run : {false, true}) {
    // A new fixture for each way of indexing brings its own pool and so its own budget. The peak
    // left by the single-file pass cannot make the full run succeed.
    IndexFixture fx;
    fx.add_project("app", "/w/app");
    const fs::path log = fx.claude_root() / "-w-app/long.jsonl";
    vesk::testing::write_file(log, claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", "long") + long_line);
    if (full_run) {
      ASSERT_TRUE(indexer::index_all_sessions(fx.home(), fx.pool(), [](std::string) -> Result<void> { return {}; }));
    } else {
      const matcher::ProjectMatcher matcher(fx.roots());
      ASSERT_TRUE(index_file(fx.pool(), log, store::SessionSource::Claude, matcher));
    }
    // The budget is fetched from the pool after the indexing. Its peak can reach the line's length
    // only if the indexing drew on this same object.
    const auto budget = fx.pool().attachment<LineBudget>();
    EXPECT_GE(budget->peak(), kLine) << (full_run ? "full run" : "one file");
    EXPECT_EQ(budget->held(), 0);
    ASSERT_EQ(fx.sessions().size(), 1u);
    EXPECT_EQ(fx.sessions()[0].message_count, 2);
  }
}

TEST(Merge, StoredAndTail) {
  SessionRecord stored;
  stored.id = "claude:a";
  stored.project_id = "p";
  stored.attribution_method = "cwd";
  stored.started_at = 100;
  stored.ended_at = 500;
  stored.message_count = 3;
  stored.tokens_in = 10;
  stored.cwd = "/w/first";
  SessionRecord tail;
  tail.id = "claude:a";
  tail.started_at = 600;
  tail.ended_at = 900;
  tail.message_count = 2;
  tail.tokens_out = 7;
  tail.cwd = "/w/later";
  tail.index_error = "bad";
  // The span runs from the stored start to the tail's end, 900 - 100 = 800, and the message counts
  // add up to 5. A token figure present on one side only is kept. The project and the first cwd
  // come from the stored record, the error from the tail.
  auto m = merge_session_records(stored, tail);
  EXPECT_EQ(m.started_at, 100);
  EXPECT_EQ(m.ended_at, 900);
  EXPECT_EQ(m.duration_ms, 800);
  EXPECT_EQ(m.message_count, 5);
  EXPECT_EQ(m.tokens_in, 10);
  EXPECT_EQ(m.tokens_out, 7);
  EXPECT_EQ(m.project_id, "p");
  EXPECT_EQ(m.cwd, "/w/first");
  EXPECT_EQ(m.index_error, "bad");
  tail.tokens_in = 40;
  // A running total already includes what was stored, so 40 replaces 10; adding them would give
  // 50.
  tail.tokens_in_is_total = true;
  EXPECT_EQ(merge_session_records(stored, tail).tokens_in, 40);
}

}  // namespace
}  // namespace vesk::sessions::file_indexer

namespace vesk::sessions::file_indexer {
namespace {

// Random logs with everything that crosses a part boundary: a message's repeated lines, running totals, first
// texts that appear late, bad lines, blank lines, CR LF, an unterminated end.
std::string random_log(std::mt19937& rng, store::SessionSource source) {
  // Gives a number from 0 to n - 1, so n must be above 0.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string out;
  int message = 0;
  while (out.size() < 40000) {
    // Minutes and seconds lie between 10 and 59, which keeps two digits without padding. The times
    // are in no order, so the earliest and latest may sit in any part.
    const std::string time =
        "2025-01-01T00:" + std::to_string(10 + pick(50)) + ":" + std::to_string(10 + pick(50)) + "Z";
    std::string line;
    switch (pick(9)) {
      case 0: line = "{not json"; break;
      case 1: line = ""; break;
      default:
        if (source == store::SessionSource::Claude) {
          // The id changes for about one line in three, and repeats of a message carry different
          // usage figures. Joining two parts therefore has to respect which line came last.
          if (pick(3) == 0) message += 1;  // otherwise the next line repeats the message
          const std::string cwd = pick(4) == 0 ? R"(,"cwd":"/w/app)" + std::to_string(pick(3)) + "\"" : "";
          line = R"({"type":")" + std::string(pick(4) == 0 ? "summary" : "assistant") + R"(","timestamp":")" + time +
                 "\"" + cwd + R"(,"requestId":"r)" + std::to_string(message) + R"(","message":{"id":"m)" +
                 std::to_string(message) + R"(","usage":{"input_tokens":)" + std::to_string(pick(100)) +
                 R"(,"output_tokens":)" + std::to_string(pick(1000)) + R"(}},"pad":")" + std::string(pick(400), 'x') +
                 "\"}";
        } else {
          // Running totals and single-step figures are mixed in one log, so a total in a later
          // part has to override sums from the parts before it.
          switch (pick(4)) {
            case 0:
              line = R"({"type":"session_meta","payload":{"id":"c)" + std::to_string(pick(3)) + R"(","cwd":"/w/c"}})";
              break;
            case 1:
              line = R"({"timestamp":")" + time +
                     R"(","type":"event_msg","payload":{"info":{"total_token_usage":{"input_tokens":)" +
                     std::to_string(pick(100000)) + R"(,"output_tokens":)" + std::to_string(pick(1000)) + "}}}}";
              break;
            case 2:
              line = R"({"timestamp":")" + time +
                     R"(","type":"event_msg","payload":{"info":{"last_token_usage":{"input_tokens":)" +
                     std::to_string(pick(100)) + "}}}}";
              break;
            default:
              line = R"({"timestamp":")" + time + R"(","type":"response_item","payload":{"model":"m)" +
                     std::to_string(pick(3)) + R"("},"pad":")" + std::string(pick(400), 'y') + "\"}";
          }
        }
    }
    out += line + (pick(5) == 0 ? "\r\n" : "\n");
  }
  if (pick(2) == 0) out += R"({"type":"assistant","unterminated")";
  return out;
}

TEST(ReaderParts, PartsGiveWhatOnePassGives) {
  vesk::testing::TempDir dir;
  std::mt19937 rng(11);
  // The largest possible part size keeps the log in one piece. The other setting cuts logs of at
  // least 40000 bytes every 3000 bytes or so, which gives many boundaries.
  const ReaderOptions whole{kMaxLineBytes, std::numeric_limits<std::int64_t>::max()};
  const ReaderOptions parts{kMaxLineBytes, 3000};
  for (int round = 0; round < 25; ++round) {
    for (store::SessionSource source : {store::SessionSource::Claude, store::SessionSource::Codex}) {
      const auto path = dir / ("r" + std::to_string(round) + std::string(source_text(source)) + ".jsonl");
      const std::string content = random_log(rng, source);
      vesk::testing::write_file(path, content);
      // The second start is the byte after the first newline found from a third of the way in. It
      // has to be the start of a line, as a stored offset would be.
      for (std::int64_t from :
           {std::int64_t{0}, static_cast<std::int64_t>(content.find('\n', content.size() / 3) + 1)}) {
        auto one = parse(path, from, source, whole);
        auto many = parse(path, from, source, parts);
        EXPECT_EQ(one.session, many.session) << path << " from " << from;
        EXPECT_EQ(one.nonfatal_errors, many.nonfatal_errors);
        EXPECT_EQ(one.next_offset, many.next_offset);
        EXPECT_EQ(one.live_partial_reason, many.live_partial_reason);
      }
    }
  }
}

// A part that throws (say bad_alloc growing the buffer for a huge line) must not unwind the file and the limits
// from under the parts still reading on the runner's threads.
TEST(ReaderParts, AThrowingPartWaitsForTheOthersBeforeLeaving) {
  vesk::testing::TempDir dir;
  std::string content;
  while (content.size() < 40000) content += claude_line("user", "2025-01-01T00:00:00Z", "", "/w/app", "s");
  const auto path = dir / "big.jsonl";
  vesk::testing::write_file(path, content);

  PartRunner runner(3);
  // Counted from several runner threads at once, hence atomic.
  std::atomic<int> later_done{0};
  ReaderOptions limits{kMaxLineBytes, 10000, 4, &runner};
  limits.on_part_start = [&later_done](std::int64_t begin) {
    // Offset 0 marks the first part. It fails at once while the others sleep for 200 ms, so a call
    // that left without waiting would be seen below with fewer than 3 parts done.
    if (begin == 0) throw std::bad_alloc();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++later_done;
  };
  EXPECT_THROW(parse_session_file(store::SessionSource::Claude, path, std::nullopt, limits), std::bad_alloc);
  EXPECT_EQ(later_done.load(), 3);

  // A later part that throws is rethrown too, after the first part finished.
  limits.on_part_start = [](std::int64_t begin) {
    if (begin != 0) throw std::runtime_error("part failed");
  };
  EXPECT_THROW(parse_session_file(store::SessionSource::Claude, path, std::nullopt, limits), std::runtime_error);
}

}  // namespace
}  // namespace vesk::sessions::file_indexer
