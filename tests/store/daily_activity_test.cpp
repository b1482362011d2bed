/*
 * Checks the per-day summary table that is rebuilt from session rows, and the parser and formatter
 * of its date keys. A fixture opens a migrated database with two projects; a test inserts sessions
 * through it, rebuilds a number of days ending at a given instant, and compares the table as lines
 * of text. A session gets its local day when it is inserted, so tests pin the time zone first or
 * refresh the stored days after changing it.
 */
#include "store/daily_activity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "store/local_time.h"
#include "store/store_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vesk::store::daily_activity {
namespace {

using namespace std::chrono;
using testing_support::exec_or_throw;
using testing_support::query_int;
using testing_support::query_text;

// Goes through sys_days, so the result is UTC whatever zone a test has set.
std::int64_t utc_millis(int y, unsigned m, unsigned d, int hour = 12, int minute = 0) {
  const auto t = sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute};
  return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

class DailyActivity : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"a", "b"}) {
      exec_or_throw(db_, std::string("INSERT INTO projects (id, name, root_path, planning_path, parsed_blob, "
                                     "last_scanned_at, created_at, updated_at) VALUES ('") +
                             id + "', '" + id + "', '/r/" + id + "', '/r/" + id + "/.planning', '{}', 1, 1, 1)");
    }
  }

  void session(std::optional<std::string> project, std::optional<std::int64_t> started_at,
               std::optional<std::int64_t> tokens_in = 1, std::optional<std::int64_t> tokens_out = 0,
               std::int64_t cache_read = 0, std::int64_t cache_creation = 0) {
    // The start is bound once as ?4 and serves twice: as started_at and, through fields_of, as the
    // source of the last three columns. A null start therefore leaves the session without a local
    // day.
    auto stmt = db_.prepare(
        "INSERT INTO sessions (id, source, source_path, project_id, started_at, tokens_in, tokens_out, "
        "cache_read_tokens, cache_creation_tokens, created_at, updated_at, local_day, local_hour, local_wday) "
        "VALUES (?1, 'claude', ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 1, " +
        local_time::fields_of("?4") + ")");
    const std::string id = "claude:" + std::to_string(++next_id_);
    stmt->bind(1, id).bind(2, "/logs/" + id).bind(3, project).bind(4, started_at);
    stmt->bind(5, tokens_in).bind(6, tokens_out).bind(7, cache_read).bind(8, cache_creation);
    ASSERT_TRUE(stmt->run());
  }

  // "date count tokens top" per row, oldest first.
  std::vector<std::string> rows() {
    // Keys are zero-padded year-month-day text, so sorting them as text sorts them by date.
    auto stmt = db_.prepare(
        "SELECT date || ' ' || session_count || ' ' || token_total || ' ' || COALESCE(top_project_id, '-') "
        "FROM daily_activity ORDER BY date");
    std::vector<std::string> out;
    while (stmt->step().value()) out.push_back(stmt->text(0));
    return out;
  }

  testing::TempDir dir_;
  // Declared after dir_, so it opens inside an existing directory and closes before that directory
  // object is destroyed.
  Connection db_ = testing_support::open_migrated(dir_ / "cache.db");
  int next_id_ = 0;
};

TEST_F(DailyActivity, TheWindowIsClampedToOneToThreeHundredSixtyFiveDays) {
  testing::ScopedTimeZone utc("UTC0");
  const std::int64_t end = utc_millis(2025, 3, 10, 18);
  // A window includes the day of `end`, so 365 days reach back 364: from 2025-03-10 to 2024-03-11.
  // The session 365 days back falls just outside, even when 400 days are asked for.
  for (int back : {0, 1, 364, 365}) session("a", end - std::int64_t{back} * 86'400'000);

  for (std::int64_t days : {0, -5, 1}) {
    exec_or_throw(db_, "DELETE FROM daily_activity");
    ASSERT_TRUE(rebuild_daily_activity(db_, days, end));
    EXPECT_EQ(rows(), (std::vector<std::string>{"2025-03-10 1 1 a"})) << days;
  }
  exec_or_throw(db_, "DELETE FROM daily_activity");
  ASSERT_TRUE(rebuild_daily_activity(db_, 400, end));
  EXPECT_EQ(rows(), (std::vector<std::string>{"2024-03-11 1 1 a", "2025-03-09 1 1 a", "2025-03-10 1 1 a"}));
}

TEST_F(DailyActivity, CountsTokensAndTheTopProjectPerDay) {
  testing::ScopedTimeZone utc("UTC0");
  const std::int64_t day = utc_millis(2025, 3, 7, 9);
  session("b", day, 1);
  session("b", day + 1000, 1);
  session("a", day + 2000, 1);
  session("a", day + 3000, std::nullopt, 10, 100, 1000);  // NULL input tokens count as 0
  session(std::nullopt, day + 4000, 5, 5);                // unmatched: counted, never the top project
  session(std::nullopt, utc_millis(2025, 3, 6, 9), 2, std::nullopt);
  session("a", std::nullopt);  // no start: no day

  const std::int64_t end = utc_millis(2025, 3, 8, 23, 59) + 999;
  ASSERT_TRUE(rebuild_daily_activity_in_transaction(db_, 7, end));
  // For 7 March the tokens are 1 + 1 + 1 + 1110 + 10 = 1123 over five sessions; a and b have two
  // sessions each, and a is chosen. On 6 March the null output count adds 0.
  EXPECT_EQ(rows(), (std::vector<std::string>{"2025-03-06 1 2 -", "2025-03-07 5 1123 a"}));
  // updated_at is in seconds while `end` is in milliseconds; equal minimum and maximum show that
  // both rows carry the same stamp.
  EXPECT_EQ(query_int(db_, "SELECT MIN(updated_at) FROM daily_activity"), end / 1000);
  EXPECT_EQ(query_int(db_, "SELECT MAX(updated_at) FROM daily_activity"), end / 1000);
}

TEST_F(DailyActivity, OnlyTheWindowIsReplaced) {
  testing::ScopedTimeZone utc("UTC0");
  exec_or_throw(db_,
                "INSERT INTO daily_activity (date, session_count, token_total, top_project_id, updated_at) "
                "VALUES ('2025-02-01', 3, 30, 'b', 1), ('2025-03-09', 9, 90, 'b', 1)");
  // 2025-03-09 lies in the window and has no sessions any more; 2025-02-01 lies before it.
  session("a", utc_millis(2025, 3, 10));
  // Thirty days ending on 10 March begin on 9 February, so the row of 1 February must survive.
  ASSERT_TRUE(rebuild_daily_activity_in_transaction(db_, 30, utc_millis(2025, 3, 10, 20)));
  EXPECT_EQ(rows(), (std::vector<std::string>{"2025-02-01 3 30 b", "2025-03-10 1 1 a"}));
}

TEST_F(DailyActivity, DaysFollowTheLocalTimeZone) {
  // 04:30 UTC on 8 March is 23:30 on 7 March five hours west of UTC.
  session("a", utc_millis(2025, 3, 8, 4, 30));
  // 15:30 UTC on 7 March is 00:30 on 8 March nine hours east of UTC.
  session("b", utc_millis(2025, 3, 7, 15, 30));
  // `end` is 04:59 on 8 March in UTC, 23:59 on 7 March for EST5 and 13:59 on 8 March for JST-9;
  // the two-day window is counted back from that local date.
  const std::int64_t end = utc_millis(2025, 3, 8, 4, 59);

  struct Case {
    const char* tz;
    std::vector<std::string> rows;
  };
  // POSIX zone strings count hours west of UTC as positive, so EST5 is UTC-5 and JST-9 is UTC+9.
  for (const auto& c : {Case{"UTC0", {"2025-03-07 1 1 b", "2025-03-08 1 1 a"}},
                        Case{"EST5", {"2025-03-07 2 2 a"}},  // 10:30 and 23:30 on 7 March
                        Case{"JST-9", {"2025-03-08 2 2 a"}}}) {
    testing::ScopedTimeZone zone(c.tz);
    // The sessions' stored local days follow the zone once start-up has checked it.
    ASSERT_TRUE(local_time::refresh_if_zone_changed(db_, 0));
    // Needed between zones: the EST5 window is 6 to 7 March, so the UTC0 row for 8 March would
    // survive the rebuild.
    exec_or_throw(db_, "DELETE FROM daily_activity");
    ASSERT_TRUE(rebuild_daily_activity(db_, 2, end));
    EXPECT_EQ(rows(), c.rows) << c.tz;
  }
}

TEST_F(DailyActivity, FailuresLeaveTheTableAsItWas) {
  testing::ScopedTimeZone utc("UTC0");
  exec_or_throw(db_, "INSERT INTO daily_activity (date, session_count, updated_at) VALUES ('2025-03-10', 7, 1)");
  session("a", utc_millis(2025, 3, 10));
  // The trigger aborts the insert of the new 10 March row. The old row must still be there
  // afterwards with its count of 7, so removing and inserting have to succeed or fail together.
  exec_or_throw(db_,
                "CREATE TRIGGER refuse BEFORE INSERT ON daily_activity BEGIN SELECT RAISE(ABORT, 'refused'); "
                "END");
  auto refused = rebuild_daily_activity_in_transaction(db_, 1, utc_millis(2025, 3, 10, 20));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::store("refused"));
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(rows(), (std::vector<std::string>{"2025-03-10 7 0 -"}));

  // A time whose date SQLite cannot give (past the year 9999): the date reads as NULL.
  auto out_of_range = rebuild_daily_activity_in_transaction(db_, 1, std::int64_t{300'000'000'000'000});
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().kind(), AppError::Kind::Store);
  EXPECT_EQ(rows(), (std::vector<std::string>{"2025-03-10 7 0 -"}));
}

TEST(DateKey, ParsesKeysAndReportsEachFault) {
  struct Case {
    std::string_view text;
    std::string expected;  // "Y-M-D" of the parsed date, or the error message
  };
  // The parts are counted before they are parsed: "x-y" lacks a day rather than having bad digits,
  // and "2025--3-07" has four parts, so it is an invalid key and not an empty number. A number
  // must then parse, with a leading plus accepted, before it is checked against the calendar.
  const std::vector<Case> cases = {
      {"2025-03-07", "2025-3-7"},
      {"+2025-+3-+07", "2025-3-7"},
      {"2024-02-29", "2024-2-29"},
      {"0000-01-01", "0-1-1"},
      {"2025", "missing month"},
      {"", "missing month"},
      {"2025-03", "missing day"},
      {"x-y", "missing day"},
      {"2025-03-07-", "invalid date key"},
      {"-2025-03-07", "invalid date key"},
      {"2025-03-", "cannot parse integer from empty string"},
      {"20x5-03-07", "invalid digit found in string"},
      {"2025--3-07", "invalid date key"},
      {"2025-+-07", "invalid digit found in string"},
      {"2025- 3-07", "invalid digit found in string"},
      {"2147483648-01-01", "number too large to fit in target type"},
      {"2025-256-01", "number too large to fit in target type"},
      {"2025-13-01", "month was not in range"},
      {"2025-00-01", "month was not in range"},
      {"10000-01-01", "year was not in range"},
      {"2025-02-30", "day was not in range"},
      {"2025-02-29", "day was not in range"},
      {"2025-01-00", "day was not in range"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_date_key(c.text);
    std::string got;
    if (parsed) {
      got = std::to_string(static_cast<int>(parsed->year())) + "-" +
            std::to_string(static_cast<unsigned>(parsed->month())) + "-" +
            std::to_string(static_cast<unsigned>(parsed->day()));
    } else {
      EXPECT_EQ(parsed.error().kind(), AppError::Kind::Store);
      got = parsed.error().message();
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
  EXPECT_EQ(format_date_key(year{2025} / month{3} / day{7}), "2025-03-07");
  // Years below 1000 are padded to four digits, which keeps text order equal to date order.
  EXPECT_EQ(format_date_key(year{987} / month{12} / day{31}), "0987-12-31");
}

}  // namespace
}  // namespace vesk::store::daily_activity
