#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queries/global_charts.h"
#include "queries/query_fixture.h"
#include "queries/session_figures.h"

namespace vesk::queries::global {
namespace {

using testing::QueryDb;
using testing::ScopedTimeZone;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kT = 1'717'977'600'000;  // 2024-06-10T00:00:00Z, a Monday

std::int64_t total_count(const std::vector<HourCount>& hours) {
  std::int64_t sum = 0;
  for (const auto& h : hours) sum += h.count;
  return sum;
}

TEST(GlobalCharts, NoMatchingSessionStillGivesFullHistograms) {
  ScopedTimeZone tz("UTC");
  QueryDb db;
  auto data = load_global_chart_data(db.db(), {});
  ASSERT_TRUE(data) << data.error().debug();
  EXPECT_TRUE(data->sessions_per_day_by_source.empty());
  EXPECT_TRUE(data->tokens_per_day_by_project.empty());
  ASSERT_EQ(data->time_of_day_histogram.size(), 24u);
  ASSERT_EQ(data->day_of_week_distribution.size(), 7u);
  for (std::int64_t h = 0; h < 24; ++h)
    EXPECT_EQ(data->time_of_day_histogram[static_cast<std::size_t>(h)], (HourCount{h, 0}));
  for (std::int64_t d = 0; d < 7; ++d)
    EXPECT_EQ(data->day_of_week_distribution[static_cast<std::size_t>(d)], (WeekdayCount{d, 0}));
  EXPECT_FALSE(db.db().in_transaction());
}

TEST(GlobalCharts, SessionsPerDayBySourceHoursAndWeekdays) {
  ScopedTimeZone tz("UTC");
  QueryDb db;
  db.add_session({.id = "claude:a", .started_at = kT + 9 * kHour});
  db.add_session({.id = "codex:b", .source = "codex", .started_at = kT + 9 * kHour + 1});
  db.add_session({.id = "claude:c", .started_at = kT + kDay + 23 * kHour});
  db.add_session({.id = "claude:none"});  // no start: in no series
  auto data = load_global_chart_data(db.db(), {});
  ASSERT_TRUE(data) << data.error().debug();
  EXPECT_EQ(data->sessions_per_day_by_source,
            (std::vector<SourceDayCount>{{"2024-06-10", 1, 1}, {"2024-06-11", 1, 0}}));
  EXPECT_EQ(data->time_of_day_histogram[9].count, 2);
  EXPECT_EQ(data->time_of_day_histogram[23].count, 1);
  EXPECT_EQ(total_count(data->time_of_day_histogram), 3);
  EXPECT_EQ(data->day_of_week_distribution[1].count, 2);  // Monday
  EXPECT_EQ(data->day_of_week_distribution[2].count, 1);  // Tuesday
  EXPECT_EQ(data->day_of_week_distribution[0].count, 0);  // Sunday is day 0
}

TEST(GlobalCharts, LocalDaysAndHoursFollowTheTimeZoneAcrossTheSpringChange) {
  // Europe/Berlin moves from +01:00 to +02:00 at 01:00 UTC on Sunday 2024-03-31.
  ScopedTimeZone tz("Europe/Berlin");
  QueryDb db;
  const std::int64_t change = 1'711'846'800'000;                                        // 2024-03-31T01:00:00Z
  db.add_session({.id = "claude:a", .started_at = change - 2 * kHour - 30 * 60'000});   // 23:30 local on the 30th
  db.add_session({.id = "claude:b", .started_at = change - 30 * 60'000});               // 01:30 local (+01:00)
  db.add_session({.id = "claude:c", .started_at = change + 30 * 60'000});               // 03:30 local (+02:00)
  db.add_session({.id = "claude:d", .started_at = change + 21 * kHour + 30 * 60'000});  // 00:30 local on April 1st
  auto data = load_global_chart_data(db.db(), {});
  ASSERT_TRUE(data) << data.error().debug();
  EXPECT_EQ(data->sessions_per_day_by_source,
            (std::vector<SourceDayCount>{{"2024-03-30", 1, 0}, {"2024-03-31", 2, 0}, {"2024-04-01", 1, 0}}));
  EXPECT_EQ(data->time_of_day_histogram[23].count, 1);
  EXPECT_EQ(data->time_of_day_histogram[1].count, 1);
  EXPECT_EQ(data->time_of_day_histogram[3].count, 1);
  EXPECT_EQ(data->time_of_day_histogram[0].count, 1);
  EXPECT_EQ(data->time_of_day_histogram[2].count, 0);     // the skipped hour
  EXPECT_EQ(data->day_of_week_distribution[6].count, 1);  // Saturday the 30th
  EXPECT_EQ(data->day_of_week_distribution[0].count, 2);  // Sunday the 31st
  EXPECT_EQ(data->day_of_week_distribution[1].count, 1);  // Monday
}

class TopProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // Six projects with 60, 50, 40, 30, 20 and 10 tokens on one day; p6 also on the next day.
    const char* names[] = {"p1", "p2", "p3", "p4", "p5", "p6"};
    for (int i = 0; i < 6; ++i) {
      db.add_project({.id = names[i], .name = std::string("Project ") + names[i]});
      db.add_session({.id = std::string("claude:") + names[i],
                      .project_id = names[i],
                      .started_at = kT + kHour,
                      .tokens_in = 60 - 10 * i});
    }
    db.add_session({.id = "claude:p6b", .project_id = "p6", .started_at = kT + kDay, .tokens_in = 1});
    db.add_session({.id = "codex:u1", .source = "codex", .started_at = kT + kHour, .tokens_in = 7});
    db.add_session({.id = "codex:u2", .source = "codex", .started_at = kT + 2 * kDay, .tokens_out = 3});
  }
  QueryDb db;
  ScopedTimeZone tz{"UTC"};
};

TEST_F(TopProjects, FiveProjectsRankAndTheRestIsOther) {
  auto data = load_global_chart_data(db.db(), {});
  ASSERT_TRUE(data) << data.error().debug();
  const std::vector<ProjectDayTokens> expected = {
      // Rows of one date by bucket name, "Other" among the names in byte order.
      {"2024-06-10", std::nullopt, "Other", 17},  // p6's 10 and the unmatched 7
      {"2024-06-10", "p1", "Project p1", 60},    {"2024-06-10", "p2", "Project p2", 50},
      {"2024-06-10", "p3", "Project p3", 40},    {"2024-06-10", "p4", "Project p4", 30},
      {"2024-06-10", "p5", "Project p5", 20},    {"2024-06-11", std::nullopt, "Other", 1},
      {"2024-06-12", std::nullopt, "Other", 3},  // a day of unmatched sessions only
  };
  EXPECT_EQ(data->tokens_per_day_by_project, expected);
}

TEST_F(TopProjects, TiesGoToTheSmallerIdAndTokenFiltersCountBeforeRanking) {
  db.add_session({.id = "claude:p6c", .project_id = "p6", .started_at = kT + kHour, .tokens_in = 9});
  // p5 and p6 both have 20 tokens now (p6: 10 + 1 + 9): p5 keeps fifth place.
  auto data = load_global_chart_data(db.db(), {});
  ASSERT_TRUE(data);
  for (const auto& row : data->tokens_per_day_by_project) EXPECT_NE(row.project_id, "p6");

  // Dropping the sessions above 45 tokens removes p1 and p2, so p6 ranks.
  auto filtered = load_global_chart_data(db.db(), {.tokens_max = 45});
  ASSERT_TRUE(filtered);
  bool p6_ranked = false;
  for (const auto& row : filtered->tokens_per_day_by_project) p6_ranked |= row.project_id == "p6";
  EXPECT_TRUE(p6_ranked);
}

TEST_F(TopProjects, UnmatchedOnlyAndProjectFilters) {
  auto unmatched = load_global_chart_data(db.db(), {.unmatched_only = true});
  ASSERT_TRUE(unmatched) << unmatched.error().debug();
  EXPECT_EQ(unmatched->tokens_per_day_by_project,
            (std::vector<ProjectDayTokens>{{"2024-06-10", std::nullopt, "Other", 7},
                                           {"2024-06-12", std::nullopt, "Other", 3}}));
  EXPECT_EQ(unmatched->sessions_per_day_by_source,
            (std::vector<SourceDayCount>{{"2024-06-10", 0, 1}, {"2024-06-12", 0, 1}}));

  auto one = load_global_chart_data(db.db(), {.project_id = "p6"});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->tokens_per_day_by_project, (std::vector<ProjectDayTokens>{{"2024-06-10", "p6", "Project p6", 10},
                                                                           {"2024-06-11", "p6", "Project p6", 1}}));
}

TEST_F(TopProjects, AMissingProjectRowIsNamedByItsIdAndAProjectNamedOtherKeepsItsRow) {
  db.exec("PRAGMA foreign_keys = OFF");
  db.exec("DELETE FROM projects WHERE id = 'p1'");
  db.exec("UPDATE projects SET name = 'Other' WHERE id = 'p2'");
  auto data = load_global_chart_data(db.db(), {.started_before = kT + kDay});
  ASSERT_TRUE(data);
  const auto& rows = data->tokens_per_day_by_project;
  ASSERT_EQ(rows.size(), 6u);
  // The two "Other" rows share date and name, so their mutual order is SQLite's; the rest follow in byte order
  // of the names, the id-named p1 after the capitalised names.
  const ProjectDayTokens remainder{"2024-06-10", std::nullopt, "Other", 17};
  const ProjectDayTokens named_other{"2024-06-10", "p2", "Other", 50};
  EXPECT_TRUE((rows[0] == remainder && rows[1] == named_other) || (rows[0] == named_other && rows[1] == remainder));
  EXPECT_EQ(std::vector<ProjectDayTokens>(rows.begin() + 2, rows.end()),
            (std::vector<ProjectDayTokens>{{"2024-06-10", "p3", "Project p3", 40},
                                           {"2024-06-10", "p4", "Project p4", 30},
                                           {"2024-06-10", "p5", "Project p5", 20},
                                           {"2024-06-10", "p1", "p1", 60}}));
}

TEST(GlobalCharts, AStartOutsideTheCalendarIsLeftOutInsteadOfFailing) {
  // date() gives NULL for a time past the year 9999; such a session has no day, hour or weekday.
  ScopedTimeZone tz("UTC");
  QueryDb db;
  db.add_project({.id = "p"});
  db.add_session({.id = "claude:far", .project_id = "p", .started_at = 300'000'000'000'000'000, .tokens_in = 99});
  db.add_session({.id = "claude:ok", .project_id = "p", .started_at = kT, .tokens_in = 1});
  auto data = load_global_chart_data(db.db(), {});
  ASSERT_TRUE(data) << data.error().debug();
  EXPECT_EQ(data->sessions_per_day_by_source, (std::vector<SourceDayCount>{{"2024-06-10", 1, 0}}));
  EXPECT_EQ(data->tokens_per_day_by_project, (std::vector<ProjectDayTokens>{{"2024-06-10", "p", "p", 1}}));
  EXPECT_EQ(total_count(data->time_of_day_histogram), 1);
  std::int64_t weekdays = 0;
  for (const auto& d : data->day_of_week_distribution) weekdays += d.count;
  EXPECT_EQ(weekdays, 1);
}

TEST(GlobalCharts, InvalidSourceFailsBeforeAnyTransaction) {
  QueryDb db;
  auto data = load_global_chart_data(db.db(), {.source = "CODEX"});
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), AppError::store("invalid session source"));
  EXPECT_EQ(data.error().code(), AppError::Code::InvalidArgument);
  EXPECT_FALSE(db.db().in_transaction());
}

// Over the sessions (a filter the totals cannot answer) and over the totals.
TEST(GlobalCharts, AStatementFailureRollsBackAndReportsSQLite) {
  struct Case {
    std::string drop;
    GlobalSessionFilters filters;
    std::string message;
  };
  for (const auto& c :
       {Case{"DROP INDEX idx_sessions_unmatched_started",
             {.started_after = 0, .unmatched_only = true},
             "no such index: idx_sessions_unmatched_started"},
        Case{"DROP TABLE session_hour_totals", {.unmatched_only = true}, "no such table: session_hour_totals"}}) {
    QueryDb db;
    db.exec(c.drop);
    auto data = load_global_chart_data(db.db(), c.filters);
    ASSERT_FALSE(data) << c.drop;
    EXPECT_EQ(data.error(), AppError::store(c.message));
    EXPECT_FALSE(db.db().in_transaction());
  }
}

// ---- The kept copy of the session figures ----

std::int64_t generation_of(store::Connection& c) {
  auto g = session_generation(c);
  EXPECT_TRUE(g) << g.error().debug();
  return g.value_or(-1);
}

std::string chart_json(store::Connection& c, const GlobalSessionFilters& f, SessionFigureCache* figures) {
  auto data = load_global_chart_data(c, f, figures);
  EXPECT_TRUE(data) << data.error().debug();
  return data ? data->to_json() : std::string();
}

TEST(GlobalChartsFromTheCopy, ACopyIsFoldedOnlyForTheStateItWasReadFrom) {
  ScopedTimeZone tz("Europe/Berlin");
  QueryDb db;
  for (const char* p : {"p1", "p2"}) db.add_project({.id = p});
  for (int i = 0; i < 40; ++i) {
    db.add_session({.id = "claude:" + std::to_string(i),
                    .source = i % 3 == 0 ? "codex" : "claude",
                    .project_id = i % 4 == 0 ? std::nullopt : std::optional<std::string>(i % 2 ? "p1" : "p2"),
                    .started_at = kT + i * 5 * kHour,
                    .duration_ms = i * 60'000,
                    .tokens_in = i * 10});
  }
  store::Connection& c = db.db();
  const GlobalSessionFilters wide{.duration_min_ms = 0};
  SessionFigureCache figures;
  const std::string truth = chart_json(c, wide, nullptr);
  EXPECT_EQ(chart_json(c, wide, &figures), truth);
  EXPECT_FALSE(figures.at(generation_of(c))) << "the first call of a state runs the statement";
  EXPECT_EQ(chart_json(c, wide, &figures), truth);
  auto kept = figures.at(generation_of(c));
  ASSERT_TRUE(kept) << "the second call of the same state reads the copy, for a filter that reads every session";
  EXPECT_EQ(kept->size(), 40u);

  // A copy of the same state with other tokens shows in the answer: the copy is what is folded.
  auto doctored = std::make_shared<SessionFigures>(*kept);
  for (auto& t : doctored->tokens) t += 1000;
  figures.keep(doctored);
  const std::string from_doctored = chart_json(c, wide, &figures);
  EXPECT_NE(from_doctored, truth);

  // A change no chart reads leaves the state's count, and the copy, as they were.
  db.exec("UPDATE sessions SET message_count = message_count + 1, model = 'm'");
  EXPECT_EQ(chart_json(c, wide, &figures), from_doctored);

  // A change made through another connection (another instance of the app on the same cache) is a new state: the
  // kept copy is never folded for it.
  {
    auto other = store::Connection::open(db.cache_path());
    ASSERT_TRUE(other) << other.error().debug();
    ASSERT_TRUE(other->exec("UPDATE sessions SET tokens_out = 7 WHERE id = 'claude:3'"));
  }
  const std::string after = chart_json(c, wide, nullptr);
  EXPECT_NE(after, truth);
  EXPECT_EQ(chart_json(c, wide, &figures), after);
  ASSERT_TRUE(figures.at(generation_of(c)));
}

TEST(GlobalChartsFromTheCopy, NarrowFiltersAreReadByTheStatementWithoutACopy) {
  ScopedTimeZone tz("UTC");
  QueryDb db;
  db.add_project({.id = "p1"});
  db.exec("BEGIN");
  for (int i = 0; i < 400; ++i) {
    db.add_session({.id = "claude:" + std::to_string(i),
                    .project_id = i % 2 ? std::optional<std::string>("p1") : std::nullopt,
                    .started_at = kT + i * 6 * kHour,
                    .duration_ms = i,
                    .tokens_in = i});
  }
  db.exec("COMMIT");
  store::Connection& c = db.db();
  struct Case {
    const char* what;
    GlobalSessionFilters filters;
    bool reads_copy;
  };
  for (const auto& k :
       {Case{"the last five of 100 days", {.started_after = kT + 95 * kDay}, false},
        Case{"unmatched sessions with a duration", {.duration_min_ms = 1, .unmatched_only = true}, false},
        Case{"a project and a token bound", {.project_id = "p1", .tokens_min = 5}, true},
        Case{"all but the last ten days", {.started_before = kT + 90 * kDay}, true},
        Case{"a token bound", {.tokens_max = 200}, true}}) {
    SessionFigureCache figures;
    const std::string truth = chart_json(c, k.filters, nullptr);
    EXPECT_EQ(chart_json(c, k.filters, &figures), truth) << k.what;
    EXPECT_EQ(chart_json(c, k.filters, &figures), truth) << k.what;
    EXPECT_EQ(chart_json(c, k.filters, &figures), truth) << k.what;
    EXPECT_EQ(figures.at(generation_of(c)) != nullptr, k.reads_copy) << k.what;
  }
}

// Calls between changes read a copy once and fold it after; one call per change (a live index with the view
// open) keeps the statement's cost instead of reading a whole copy for every change.
TEST(GlobalChartsFromTheCopy, ACopyIsReadOnlyWhenTheStateHoldsStillBetweenCalls) {
  SessionFigureCache figures;
  auto copy_of = [](std::int64_t generation) {
    auto f = std::make_shared<SessionFigures>();
    f->generation = generation;
    return f;
  };
  EXPECT_FALSE(figures.worth_reading(1)) << "the first call of a state";
  EXPECT_TRUE(figures.worth_reading(1)) << "a second call of the same state";
  figures.keep(copy_of(1));
  EXPECT_TRUE(figures.at(1));
  EXPECT_FALSE(figures.at(2));
  EXPECT_TRUE(figures.worth_reading(2)) << "the kept copy served a call after it was read";
  figures.keep(copy_of(2));
  EXPECT_FALSE(figures.worth_reading(3)) << "the copy of 2 served no call: the state changes between calls";
  EXPECT_FALSE(figures.worth_reading(4));
  EXPECT_TRUE(figures.worth_reading(4));
  figures.keep(copy_of(4));
  figures.keep(copy_of(3));  // a slower reader's older state does not replace a later one
  EXPECT_TRUE(figures.at(4));
  EXPECT_FALSE(figures.at(3));

  // An unusable copy serves no call, and its state is not read again: only a change of the cache is.
  auto unusable = copy_of(5);
  unusable->usable = false;
  figures.keep(unusable);
  EXPECT_EQ(figures.at(5), unusable);
  EXPECT_FALSE(figures.worth_reading(5)) << "the copy of this state is unusable";
  EXPECT_FALSE(figures.worth_reading(5));
  EXPECT_FALSE(figures.worth_reading(6)) << "the unusable copy served no call: the first call of 6";
  EXPECT_TRUE(figures.worth_reading(6));
}

// One session the chart statement reads otherwise (negative tokens) makes the copy of the state unusable: the
// statement answers, and the copy is read once for that state, not again at every call.
TEST(GlobalChartsFromTheCopy, AnUnusableCopyIsNotReadAgainUntilTheCacheChanges) {
  ScopedTimeZone tz("UTC");
  QueryDb db;
  db.add_project({.id = "p1"});
  for (int i = 0; i < 40; ++i) {
    db.add_session({.id = "claude:" + std::to_string(i),
                    .project_id = "p1",
                    .started_at = kT + i * 5 * kHour,
                    .duration_ms = i * 60'000,
                    .tokens_in = i == 7 ? -5 : i * 10});
  }
  store::Connection& c = db.db();
  const GlobalSessionFilters wide{.duration_min_ms = 0};
  SessionFigureCache figures;
  const std::string truth = chart_json(c, wide, nullptr);
  EXPECT_EQ(chart_json(c, wide, &figures), truth);
  EXPECT_EQ(chart_json(c, wide, &figures), truth);  // the state held still: its copy is read, and is unusable
  const auto kept = figures.at(generation_of(c));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->usable);
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(chart_json(c, wide, &figures), truth);
    EXPECT_EQ(figures.at(generation_of(c)), kept) << "call " << call << " read the copy again";
  }

  // A change is a new state, whose copy is read (once) again.
  db.exec("UPDATE sessions SET tokens_out = 3 WHERE id = 'claude:3'");
  const std::string after = chart_json(c, wide, nullptr);
  for (int call = 0; call < 4; ++call) EXPECT_EQ(chart_json(c, wide, &figures), after);
  const auto again = figures.at(generation_of(c));
  ASSERT_TRUE(again);
  EXPECT_NE(again, kept);
  EXPECT_FALSE(again->usable);
}

}  // namespace
}  // namespace vesk::queries::global
