/*
 * Checks the session list and the charts of one project against a real cache database that each
 * test seeds row by row. The first fixture stores five sessions and asks for pages of them, so
 * sorting, tie order, clamping and rejected arguments show in the returned ids. The second pins
 * the time zone and compares whole chart series with hand-worked days and weeks. Seeding comes
 * before reading in each test, and the zone must already be in force when a session is inserted,
 * because its local day is stored at that moment.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "queries/query_fixture.h"

namespace vesk::queries {
namespace {

using testing::QueryDb;
using testing::ScopedTimeZone;
using Ids = std::vector<std::string>;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kT = 1'717'977'600'000;  // 2024-06-10T00:00:00Z

// gtest builds a new fixture object for each test, so SetUp starts from an empty database and the
// five rows below are the same for every test here.
class ProjectSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    db.add_project({.id = "alpha"});
    db.add_project({.id = "beta"});
    // The one row with tokens, messages and a duration, so sorts on those keys set it apart while
    // the other rows tie at zero. Its token total is 5 + 1 + 100 + 1000 = 1106.
    db.add_session({.id = "claude:a",
                    .project_id = "alpha",
                    .started_at = kT,
                    .duration_ms = 10,
                    .message_count = 3,
                    .tokens_in = 5,
                    .tokens_out = 1,
                    .cache_read_tokens = 100,
                    .cache_creation_tokens = 1000});
    db.add_session({.id = "codex:b", .source = "codex", .project_id = "alpha", .started_at = kT + kHour});
    db.add_session({.id = "claude:c", .project_id = "alpha", .started_at = kT});  // ties with claude:a
    db.add_session({.id = "claude:d", .project_id = "alpha"});                    // no start time
    // Same start as claude:a but in another project. The expected total of 4 shows that it is
    // neither listed nor counted for alpha.
    db.add_session({.id = "claude:other", .project_id = "beta", .started_at = kT});
  }

  // Leaving out an argument passes nullopt on to the read, so the defaults under test are those of
  // the read itself. The project id comes last because few calls change it.
  Result<ProjectSessionPage> page(std::optional<std::string> sort = std::nullopt,
                                  std::optional<std::string> direction = std::nullopt,
                                  std::optional<std::int64_t> page = std::nullopt,
                                  std::optional<std::int64_t> size = std::nullopt, std::string id = "alpha") {
    return project_detail::list_project_sessions_page(db.db(), id, sort, direction, page, size);
  }
  Ids ids(std::optional<std::string> sort, std::optional<std::string> direction) {
    auto p = page(std::move(sort), std::move(direction));
    // ASSERT_ cannot be used in a function that returns a value. A failed read is recorded here
    // and gives an empty list, so the caller's comparison fails as well.
    EXPECT_TRUE(p) << p.error().debug();
    Ids out;
    if (p)
      for (const auto& r : p->rows) out.push_back(r.id);
    return out;
  }

  QueryDb db;
};

TEST_F(ProjectSessions, DefaultsAreNewestFirstFiftyPerPage) {
  auto p = page();
  ASSERT_TRUE(p) << p.error().debug();
  EXPECT_EQ(p->total, 4);
  EXPECT_EQ(p->page, 1);
  EXPECT_EQ(p->page_size, 50);
  Ids got;
  for (const auto& r : p->rows) got.push_back(r.id);
  // Equal start times by ascending id; no start time sorts as 0, last in descending order.
  EXPECT_EQ(got, (Ids{"codex:b", "claude:a", "claude:c", "claude:d"}));
  // Index 1 is claude:a by the order checked just above.
  const ProjectSessionRow& a = p->rows[1];
  EXPECT_EQ(a.tokens_in, 5);
  EXPECT_EQ(a.tokens_out, 1);
  EXPECT_EQ(a.token_total, 1106);      // the cache tokens count in the total only
  EXPECT_EQ(p->rows[0].tokens_in, 0);  // NULL tokens are sent as 0
}

TEST_F(ProjectSessions, SortKeysAndDirections) {
  // claude:d has no start and counts as 0, so it leads. The equal starts of claude:a and claude:c
  // keep ascending ids, as they do in descending order: the direction turns the key, not the
  // tie-break.
  EXPECT_EQ(ids("startedAt", "asc"), (Ids{"claude:d", "claude:a", "claude:c", "codex:b"}));
  EXPECT_EQ(ids("source", "asc"), (Ids{"claude:a", "claude:c", "claude:d", "codex:b"}));
  EXPECT_EQ(ids("tokenTotal", "desc"), (Ids{"claude:a", "claude:c", "claude:d", "codex:b"}));
  EXPECT_EQ(ids("messageCount", "desc"), (Ids{"claude:a", "claude:c", "claude:d", "codex:b"}));
  // A missing duration ranks below the 10 ms of claude:a, and the three rows without one fall back
  // to id order.
  EXPECT_EQ(ids("durationMs", "asc"), (Ids{"claude:c", "claude:d", "codex:b", "claude:a"}));
  EXPECT_EQ(ids("tokensIn", "desc"), (Ids{"claude:a", "claude:c", "claude:d", "codex:b"}));
  EXPECT_EQ(ids("tokensOut", "asc"), (Ids{"claude:c", "claude:d", "codex:b", "claude:a"}));
}

// Pages below 1 become 1 and sizes are held within 1 to 200. A page past the end is not pulled
// back: it is reported as asked, with no rows and the full total.
TEST_F(ProjectSessions, PagingClamps) {
  struct Case {
    std::optional<std::int64_t> page, size;
    std::int64_t used_page, used_size;
    Ids expected;
  };
  // The offset for this page, (huge - 1) * 2, does not fit in 64 bits, yet the answer must be an
  // empty page like any other past the end.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {2, 2, 2, 2, {"claude:c", "claude:d"}},
      {0, 1, 1, 1, {"codex:b"}},
      {-3, 1, 1, 1, {"codex:b"}},
      {1, 0, 1, 1, {"codex:b"}},
      {1, -5, 1, 1, {"codex:b"}},
      {1, 500, 1, 200, {"codex:b", "claude:a", "claude:c", "claude:d"}},
      {1, 200, 1, 200, {"codex:b", "claude:a", "claude:c", "claude:d"}},
      {3, 2, 3, 2, {}},
      {huge, 2, huge, 2, {}},
  };
  for (const auto& c : cases) {
    auto p = page(std::nullopt, std::nullopt, c.page, c.size);
    ASSERT_TRUE(p) << p.error().debug();
    Ids got;
    for (const auto& r : p->rows) got.push_back(r.id);
    EXPECT_EQ(got, c.expected) << c.page.value_or(0) << "/" << c.size.value_or(0);
    EXPECT_EQ(p->page, c.used_page);
    EXPECT_EQ(p->page_size, c.used_size);
    EXPECT_EQ(p->total, 4);
  }
}

// Keys are matched with their case, and an empty string is a wrong value rather than an absent
// one. With both arguments wrong, the sort is the one reported.
TEST_F(ProjectSessions, BadSortOrDirectionAndUnknownProjects) {
  struct Case {
    std::optional<std::string> sort, direction;
    const char* message;
  };
  // Each element names Case because a braced list in a range-for needs one common element type.
  for (const auto& c :
       {Case{"StartedAt", std::nullopt, "invalid session sort"}, Case{"", std::nullopt, "invalid session sort"},
        Case{"bogus", "bogus", "invalid session sort"}, Case{std::nullopt, "DESC", "invalid session sort direction"},
        Case{"startedAt", "", "invalid session sort direction"}}) {
    auto p = page(c.sort, c.direction);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), AppError::store(c.message));
  }
  // An unknown project is not an error: the read succeeds with no rows and a total of 0.
  auto unknown = page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "nobody");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->total, 0);
  EXPECT_TRUE(unknown->rows.empty());
}

// ---- project charts ------------------------------------------------------------------------------------------

class ProjectCharts : public ::testing::Test {
 protected:
  // Declared before db so that the zone is set before the database is opened and restored after it
  // is gone.
  ScopedTimeZone tz{"UTC"};
  QueryDb db;
};

// A bad range is refused although project "p" was not seeded, so the range error does not depend
// on the project being there. An unknown project with a valid range gives empty data.
TEST_F(ProjectCharts, RangesAreCheckedExactly) {
  for (const char* bad : {"7D", "1y", ""}) {
    auto data = project_charts::load_project_chart_data(db.db(), "p", std::string(bad));
    ASSERT_FALSE(data) << bad;
    EXPECT_EQ(data.error(), AppError::store("invalid chart range"));
  }
  auto empty = project_charts::load_project_chart_data(db.db(), "nobody", std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ProjectChartData{});
}

TEST_F(ProjectCharts, DaySeriesAndTheWindowAnchoredAtTheNewestSession) {
  db.add_project({.id = "p"});
  // The anchor is 2024-06-20 05:00 UTC. The 7d window reaches back 518,400,000 ms, exactly six
  // days, to 2024-06-14 05:00, and so touches seven dates.
  const std::int64_t anchor = kT + 10 * kDay + 5 * kHour;
  db.add_session({.id = "claude:new", .project_id = "p", .started_at = anchor, .duration_ms = 100, .tokens_in = 7});
  db.add_session(
      {.id = "claude:edge", .project_id = "p", .started_at = anchor - 518'400'000, .duration_ms = 200, .tokens_in = 3});
  // One millisecond before the window but on the same date as claude:edge: the cut is made by
  // time, not by whole day. It shows up under "all", where 2024-06-14 has two sessions.
  db.add_session({.id = "claude:out", .project_id = "p", .started_at = anchor - 518'400'001, .tokens_out = 5});
  db.add_session({.id = "claude:notokens", .project_id = "p", .started_at = anchor - 1});
  // Without a start there is no day to put it on, so it is missing even from "all", which counts
  // four of the five sessions.
  db.add_session({.id = "claude:nostart", .project_id = "p", .duration_ms = 50});
  // Plans are cut at the same moment as sessions. This one lies exactly on the edge and is kept;
  // the next is 1 ms older and is dropped.
  db.add_plan({.project_id = "p", .phase_number = "1", .plan_path = "a", .completed_at = anchor - 518'400'000});
  db.add_plan({.project_id = "p", .phase_number = "1", .plan_path = "b", .completed_at = anchor - 518'400'001});

  auto week = project_charts::load_project_chart_data(db.db(), "p", std::string("7d"));
  ASSERT_TRUE(week) << week.error().debug();
  EXPECT_EQ(week->sessions_per_day, (std::vector<DayCount>{{"2024-06-14", 1}, {"2024-06-20", 2}}));
  EXPECT_EQ(week->tokens_per_day, (std::vector<DayTokens>{{"2024-06-14", 3}, {"2024-06-20", 7}}));
  // A session without a duration counts per day but not in the average.
  EXPECT_EQ(week->average_duration_per_day,
            (std::vector<DayAverageDuration>{{"2024-06-14", 200.0}, {"2024-06-20", 100.0}}));
  // Weeks start on Monday, and 2024-01-01 was a Monday, which makes Friday 2024-06-14 part of week
  // 24.
  EXPECT_EQ(week->milestone_velocity, (std::vector<WeekCompletedPlans>{{"2024-W24", 1}}));

  auto all = project_charts::load_project_chart_data(db.db(), "p", std::string("all"));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->sessions_per_day, (std::vector<DayCount>{{"2024-06-14", 2}, {"2024-06-20", 2}}));
  EXPECT_EQ(all->milestone_velocity, (std::vector<WeekCompletedPlans>{{"2024-W24", 2}}));
  // A position of 0 means the JSON starts with this text, which fixes the key names and their
  // order.
  EXPECT_EQ(all->to_json().find("{\"sessionsPerDay\":[{\"date\":\"2024-06-14\",\"count\":2}"), 0u);
}

TEST_F(ProjectCharts, WithoutSessionStartsEveryCompletedPlanCounts) {
  db.add_project({.id = "p"});
  // 2023-01-01 is a Sunday: before the year's first Monday, so week 00.
  db.add_plan({.project_id = "p", .phase_number = "1", .plan_path = "a", .completed_at = 1'672'574'400'000});
  // 2001-09-09, a Sunday and so the last day of week 36. With no session start there is no anchor,
  // and even a plan this old is counted under the default range.
  db.add_plan({.project_id = "p", .phase_number = "1", .plan_path = "b", .completed_at = 1'000'000'000'000});
  auto data = project_charts::load_project_chart_data(db.db(), "p", std::nullopt);
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->sessions_per_day.empty());
  EXPECT_EQ(data->milestone_velocity, (std::vector<WeekCompletedPlans>{{"2001-W36", 1}, {"2023-W00", 1}}));
}

TEST_F(ProjectCharts, LocalDaysFollowTheTimeZone) {
  // Overrides the fixture's UTC until the test ends. It must come before the inserts, which store
  // the local day.
  ScopedTimeZone berlin("Europe/Berlin");
  db.add_project({.id = "p"});
  // 22:30 UTC on Saturday 2024-03-30 is 23:30 local (+01:00); 22:30 UTC on Sunday is 00:30 local on Monday (+02:00).
  db.add_session({.id = "claude:sat", .project_id = "p", .started_at = 1'711'837'800'000});
  // Exactly 24 hours later, yet two dates on, because the clocks went forward in between. No entry
  // is made for the skipped 2024-03-31.
  db.add_session({.id = "claude:sun", .project_id = "p", .started_at = 1'711'837'800'000 + kDay});
  auto data = project_charts::load_project_chart_data(db.db(), "p", std::string("all"));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sessions_per_day, (std::vector<DayCount>{{"2024-03-30", 1}, {"2024-04-01", 1}}));
}

TEST_F(ProjectCharts, TimesOutsideTheCalendarAreLeftOut) {
  db.add_project({.id = "p"});
  // Millions of years before 1970, where SQLite's date functions return NULL. The session drops
  // out of each series and the read still succeeds.
  db.add_session({.id = "claude:far", .project_id = "p", .started_at = -400'000'000'000'000'000, .duration_ms = 1});
  db.add_session({.id = "claude:ok", .project_id = "p", .started_at = kT, .duration_ms = 1});
  db.add_plan({.project_id = "p", .phase_number = "1", .plan_path = "a", .completed_at = 400'000'000'000'000'000});
  auto data = project_charts::load_project_chart_data(db.db(), "p", std::string("all"));
  ASSERT_TRUE(data) << data.error().debug();
  EXPECT_EQ(data->sessions_per_day, (std::vector<DayCount>{{"2024-06-10", 1}}));
  // A day whose sessions have no tokens is still listed, with 0.
  EXPECT_EQ(data->tokens_per_day, (std::vector<DayTokens>{{"2024-06-10", 0}}));
  EXPECT_EQ(data->average_duration_per_day, (std::vector<DayAverageDuration>{{"2024-06-10", 1.0}}));
  EXPECT_TRUE(data->milestone_velocity.empty());
}

}  // namespace
}  // namespace vesk::queries
