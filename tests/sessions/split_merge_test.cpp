// A log indexed in parts, one after another as an agent appends them, must give the row one pass over the whole
// file gives: for random cuts (inside lines too) and timestamps that go backwards, repeat, lack a zone or come as
// integers, also when the session's project is stored only before the last part. The session totals and the daily
// activity derived from the row must agree as well.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sessions/index_fixture.h"
#include "sessions/log_lines.h"
#include "store/daily_activity.h"
#include "support/temp_dir.h"

namespace vesk::sessions::file_indexer {
namespace {

using namespace vesk::sessions::testing;

// A time as one of the forms the logs hold: RFC 3339 with Z or an offset, without a zone (not a time), integer
// seconds or milliseconds; now and then no timestamp key at all.
std::string time_value(std::mt19937_64& rng, std::int64_t ms) {
  const std::time_t secs = ms / 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char base[64];
  std::snprintf(base, sizeof base, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  switch (rng() % 6) {
    case 0: return "\"" + std::string(base) + "." + std::to_string(100 + ms % 900) + "Z\"";
    case 1: {
      // The same instant two hours east of UTC.
      const std::time_t shifted = secs + 7200;
      gmtime_r(&shifted, &tm);
      std::snprintf(base, sizeof base, "%04d-%02d-%02dT%02d:%02d:%02d+02:00", tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      return "\"" + std::string(base) + "\"";
    }
    case 2: return "\"" + std::string(base) + "\"";  // no zone: not a time
    case 3: return std::to_string(secs);
    case 4: return std::to_string(ms);
    default: return "\"" + std::string(base) + "Z\"";
  }
}

// A log of random lines. Times wander both ways around 12:00 and repeat; some lines carry none.
std::string random_log(std::mt19937_64& rng, store::SessionSource source) {
  const std::int64_t noon = 1735732800000;  // 2025-01-01T12:00:00Z
  std::int64_t t = noon;
  std::vector<std::int64_t> seen;
  std::string out;
  if (source == store::SessionSource::Codex)
    out += R"({"timestamp":)" + time_value(rng, t) +
           R"(,"type":"session_meta","payload":{"id":"c1","cwd":"/w/app"}})"
           "\n";
  const int lines = 2 + static_cast<int>(rng() % 24);
  std::int64_t total_in = 0;
  for (int i = 0; i < lines; ++i) {
    const auto pick = rng() % 10;
    if (pick < 2 && !seen.empty()) {
      t = seen[rng() % seen.size()];  // a repeat
    } else {
      t += (static_cast<std::int64_t>(rng() % 7200) - 4000) * 1000;  // mostly forward, often back
    }
    seen.push_back(t);
    const std::string ts = rng() % 9 == 0 ? "" : R"("timestamp":)" + time_value(rng, t) + ",";
    if (rng() % 17 == 0) {
      out += "{\"type\":\"user\",\"broken\"\n";  // not JSON
      continue;
    }
    if (rng() % 13 == 0) {
      out += "\n";
      continue;
    }
    if (source == store::SessionSource::Claude) {
      const char* types[] = {"user", "assistant", "summary", "system"};
      const std::string type = types[rng() % 4];
      std::string line = "{" + ts + R"("type":")" + type + R"(","sessionId":"s1","cwd":"/w/app")";
      if (type == "assistant") {
        // One message written as one to three content-block lines in a row, each repeating its id and usage.
        const std::string id = "m" + std::to_string(i);
        const std::string usage = R"(,"requestId":"r)" + id + R"(","message":{"id":")" + id +
                                  R"(","model":"claude-x","usage":{"input_tokens":)" + std::to_string(rng() % 50) +
                                  R"(,"cache_read_input_tokens":)" + std::to_string(rng() % 500) +
                                  R"(,"output_tokens":)";
        const int blocks = 1 + static_cast<int>(rng() % 3);
        for (int b = 0; b < blocks; ++b) out += line + usage + std::to_string(10 * (b + 1)) + "}}}\n";
        continue;
      }
      out += line + "}\n";
    } else {
      if (rng() % 3 == 0) {
        total_in += static_cast<std::int64_t>(rng() % 1000);
        out += "{" + ts +
               R"("type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
               std::to_string(total_in) + R"(,"output_tokens":)" + std::to_string(total_in / 3) + "}}}}\n";
      } else {
        out += "{" + ts +
               R"("type":"response_item","payload":{"type":"message","role":"assistant","model":"gpt-5"}})"
               "\n";
      }
    }
  }
  return out;
}

// The session row (without its path, which names each cache's own folder), then the totals and the daily
// activity derived from it.
std::string row_and_derived(IndexFixture& fx) {
  auto rows = fx.sessions();
  std::string out;
  for (auto& r : rows) {
    EXPECT_GE(r.duration_ms.value_or(0), 0) << r.id;  // never negative, however the lines are ordered
    out += r.id + "|" + (r.project_id ? *r.project_id : "-") + "|" + std::to_string(r.started_at.value_or(-1)) + "|" +
           std::to_string(r.ended_at.value_or(-1)) + "|" + std::to_string(r.duration_ms.value_or(-1)) + "|" +
           std::to_string(r.message_count) + "|" + std::to_string(r.tokens_in.value_or(-1)) + "|" +
           std::to_string(r.tokens_out.value_or(-1)) + "|" + r.model.value_or("-") + "|" + r.cwd.value_or("-") + "|" +
           r.index_error.value_or("-") + "\n";
  }
  ok_or_throw(fx.pool().with_connection([&](store::Connection& db) -> Result<void> {
    if (auto r = store::daily_activity::rebuild_daily_activity_in_transaction(db, 365, 1735732800000 + 86'400'000); !r)
      return r;
    for (const char* sql :
         {"SELECT * FROM session_day_totals ORDER BY 1, 2", "SELECT * FROM session_hour_totals ORDER BY 1, 2, 3",
          "SELECT * FROM session_project_day_totals ORDER BY 1, 2, 3",
          "SELECT * FROM session_project_totals ORDER BY 1, 2",
          "SELECT date, session_count, token_total, top_project_id FROM daily_activity ORDER BY 1"}) {
      auto stmt = db.prepare(sql);
      if (!stmt) return fail(stmt.error());
      for (;;) {
        auto more = stmt->step();
        if (!more) return fail(more.error());
        if (!*more) break;
        for (int c = 0; c < 9; ++c) out += stmt->optional_text(c).value_or("NULL") + "|";
        out += "\n";
      }
      out += "--\n";
    }
    return {};
  }));
  return out;
}

std::string index_whole(const std::string& content, store::SessionSource source, const std::string& folder) {
  IndexFixture fx;
  fx.add_project("app", "/w/app");
  const auto root = source == store::SessionSource::Claude ? fx.claude_root() : fx.codex_root();
  const auto log = root / folder / "s.jsonl";
  vesk::testing::write_file(log, content);
  matcher::ProjectMatcher matcher(fx.roots());
  value_or_throw(index_file(fx.pool(), log, source, matcher));
  return row_and_derived(fx);
}

// With `project_at_last_part`, the project is stored only before the last part's pass: until then the session
// belongs to no project and has no row.
std::string index_in_parts(const std::string& content, const std::vector<std::size_t>& cuts,
                           store::SessionSource source, const std::string& folder, bool project_at_last_part = false) {
  IndexFixture fx;
  if (!project_at_last_part) fx.add_project("app", "/w/app");
  const auto root = source == store::SessionSource::Claude ? fx.claude_root() : fx.codex_root();
  const auto log = root / folder / "s.jsonl";
  vesk::testing::write_file(log, "");
  std::size_t done = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    {
      std::ofstream out(log, std::ios::binary | std::ios::app);
      out << content.substr(done, cuts[i] - done);
    }
    done = cuts[i];
    if (project_at_last_part && i + 1 == cuts.size()) fx.add_project("app", "/w/app");
    matcher::ProjectMatcher matcher(fx.roots());
    value_or_throw(index_file(fx.pool(), log, source, matcher));
  }
  return row_and_derived(fx);
}

TEST(SplitLogs, PartsIndexedOneAfterAnotherEqualOnePassOverTheWholeFile) {
  std::mt19937_64 rng(20250101);
  for (int round = 0; round < 80; ++round) {
    const auto source = round % 2 == 0 ? store::SessionSource::Claude : store::SessionSource::Codex;
    const std::string folder = source == store::SessionSource::Claude ? "-w-app" : "2025/01/01";
    const std::string content = random_log(rng, source);
    std::vector<std::size_t> cuts;
    const int parts = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i + 1 < parts; ++i) cuts.push_back(rng() % (content.size() + 1));
    cuts.push_back(content.size());
    std::sort(cuts.begin(), cuts.end());

    const std::string whole = index_whole(content, source, folder);
    const std::string split = index_in_parts(content, cuts, source, folder);
    ASSERT_EQ(split, whole) << "round " << round << ", cuts at " << ::testing::PrintToString(cuts) << "\n" << content;
    const std::string late = index_in_parts(content, cuts, source, folder, true);
    ASSERT_EQ(late, whole) << "project at the last part, round " << round << ", cuts at "
                           << ::testing::PrintToString(cuts) << "\n"
                           << content;
  }
}

// The case from the field: two lines at 12:00 and 12:10, then lines at 11:00 and 12:05 appended while the app runs.
TEST(SplitLogs, ReplayedEarlierLinesWidenTheSessionTheSameWayLiveAndFromScratch) {
  const std::string first = claude_line("user", "2025-01-01T12:00:00Z") + claude_line("user", "2025-01-01T12:10:00Z");
  const std::string replay = claude_line("user", "2025-01-01T11:00:00Z") + claude_line("user", "2025-01-01T12:05:00Z");
  const std::string live = index_in_parts(first + replay, {first.size(), first.size() + replay.size()},
                                          store::SessionSource::Claude, "-w-app");
  const std::string scratch = index_whole(first + replay, store::SessionSource::Claude, "-w-app");
  EXPECT_EQ(live, scratch);
  // 11:00 to 12:10: 70 minutes.
  EXPECT_NE(scratch.find("|1735729200000|1735733400000|4200000|4|"), std::string::npos) << scratch;
}

}  // namespace
}  // namespace vesk::sessions::file_indexer
