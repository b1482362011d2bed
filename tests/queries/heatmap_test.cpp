/*
 * Fills a new database in each test and checks the run of consecutive days that
 * load_activity_heatmap answers. The run is counted back from its last day, which is the newest
 * stored date or, with no rows, today's local date. Days without a row of their own come back as
 * zeros with no project.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "queries/heatmap.h"
#include "queries/query_fixture.h"
#include "store/daily_activity.h"
#include "support/today.h"

namespace vesk::queries::heatmap {
namespace {

using testing::QueryDb;
using testing::ScopedTimeZone;

std::vector<std::string> dates(const std::vector<HeatmapDay>& days) {
  std::vector<std::string> out;
  for (const auto& d : days) out.push_back(d.date);
  return out;
}

TEST(Heatmap, EmptyTableEndsOnTodaysLocalDate) {
  // Far east of UTC, so the local date differs from the UTC date for half of every day.
  ScopedTimeZone tz("Pacific/Kiritimati");
  QueryDb db;
  // The local date before and after the read: they differ only when the day turned meanwhile, and then the read
  // may have taken either.
  const std::string before = testing::local_date(now_unix_millis());
  auto days = load_activity_heatmap(db.db(), 90);
  const std::string after = testing::local_date(now_unix_millis());
  ASSERT_TRUE(days) << days.error().debug();
  ASSERT_EQ(days->size(), 90u);
  if (before == after) {
    EXPECT_EQ(days->back().date, before);
  } else {
    EXPECT_TRUE(days->back().date == before || days->back().date == after) << days->back().date;
  }
  // The expected value borrows the entry's own date, so this checks just that counts and project
  // are empty.
  for (const auto& d : *days) EXPECT_EQ(d, (HeatmapDay{d.date, 0, 0, std::nullopt, std::nullopt}));
}

TEST(Heatmap, RunEndsOnTheLatestStoredDayAndFillsGaps) {
  QueryDb db;
  db.add_project({.id = "p", .name = "Project P"});
  db.add_daily("2024-02-27", 3, 30, "p");
  db.add_daily("2024-03-01", 1, 10, std::nullopt);
  // With enforcement off, the next row can name a project that has no row; the day then keeps the
  // id but gets no name.
  db.exec("PRAGMA foreign_keys = OFF");
  db.add_daily("2024-03-02", 2, 20, "gone");

  auto days = load_activity_heatmap(db.db(), 5);
  ASSERT_TRUE(days) << days.error().debug();
  // 2024 is a leap year, so five days ending on 2024-03-02 start on 2024-02-27 and include 02-29.
  EXPECT_EQ(*days, (std::vector<HeatmapDay>{
                       {"2024-02-27", 3, 30, "p", "Project P"},
                       {"2024-02-28", 0, 0, std::nullopt, std::nullopt},
                       {"2024-02-29", 0, 0, std::nullopt, std::nullopt},
                       {"2024-03-01", 1, 10, std::nullopt, std::nullopt},
                       {"2024-03-02", 2, 20, "gone", std::nullopt},
                   }));
  EXPECT_EQ(
      to_json({days->front()}),
      R"([{"date":"2024-02-27","sessionCount":3,"tokenTotal":30,"topProjectId":"p","topProjectName":"Project P"}])");
}

TEST(Heatmap, DayCountIsClamped) {
  QueryDb db;
  db.add_daily("2025-01-02", 1, 1, std::nullopt);
  struct Case {
    std::int64_t days;
    std::size_t size;
    const char* first;
  };
  // Requests below 1 give one day and 400 gives 365. The last day is part of the count: 3 days
  // ending on 2025-01-02 begin two days earlier, on 2024-12-31.
  for (auto c : {Case{0, 1, "2025-01-02"}, Case{-5, 1, "2025-01-02"}, Case{1, 1, "2025-01-02"},
                 Case{3, 3, "2024-12-31"}, Case{90, 90, "2024-10-05"}, Case{400, 365, "2024-01-04"}}) {
    auto days = load_activity_heatmap(db.db(), c.days);
    ASSERT_TRUE(days) << days.error().debug();
    EXPECT_EQ(days->size(), c.size) << c.days;
    EXPECT_EQ(days->front().date, c.first) << c.days;
    EXPECT_EQ(days->back().date, "2025-01-02");
  }
}

TEST(Heatmap, OnlyDayKeysOfTheRunAreAnswered) {
  QueryDb db;
  db.add_daily("2024-05-10", 1, 1, std::nullopt);
  db.add_daily("2024-05-09x", 7, 7, std::nullopt);  // inside the text range, but not a day of the run
  auto days = load_activity_heatmap(db.db(), 2);
  ASSERT_TRUE(days);
  EXPECT_EQ(dates(*days), (std::vector<std::string>{"2024-05-09", "2024-05-10"}));
  // The 7 sessions stored under the malformed key must not be credited to 2024-05-09.
  EXPECT_EQ(days->front().session_count, 0);
}

TEST(Heatmap, AMalformedLatestDateFailsTheCommand) {
  QueryDb db;
  // The newest date anchors the run, so month 13 must give an error, not a fallback to today.
  db.add_daily("2024-13-01", 1, 1, std::nullopt);
  auto days = load_activity_heatmap(db.db(), 90);
  ASSERT_FALSE(days);
  EXPECT_EQ(days.error(), AppError::store("month was not in range"));
}

}  // namespace
}  // namespace vesk::queries::heatmap
