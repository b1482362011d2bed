// The dashboard reads answer exactly as their earlier form did (kept as reference in reference_reads.h): a
// randomised cache (sessions with and without start, project and tokens, starts SQLite cannot place, equal starts,
// dates across daylight-saving changes) in several zones, a table of filter sets, sorts and pages.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "queries/query_fixture.h"
#include "queries/reference_reads.h"
#include "store/daily_activity.h"
#include "store/local_time.h"

namespace vesk::testing {
namespace {

using queries::GlobalSessionFilters;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
// 2025-03-09 (US change), 2025-03-30 and 2025-10-26 (EU changes), 2025-11-02 (US change), all 00:00 UTC.
constexpr std::int64_t kDstDays[] = {1'741'478'400'000, 1'743'292'800'000, 1'761'436'800'000, 1'762'041'600'000};
constexpr int kProjects = 9;

std::string project_id(int p) {
  return "p" + std::to_string(p);
}

// Sessions of every shape the reads meet; the same seed gives the same rows in every zone.
void seed(QueryDb& db, std::uint64_t seed_value) {
  std::mt19937_64 rng(seed_value);
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  for (int p = 0; p < kProjects; ++p) db.add_project({.id = project_id(p), .name = "Project " + std::to_string(8 - p)});
  db.exec("BEGIN");
  std::vector<std::int64_t> used_starts;
  for (int i = 0; i < 1500; ++i) {
    SessionSeed s;
    s.id = (pick(3) == 0 ? "codex:" : "claude:") + std::to_string(rng() % 100000) + "-" + std::to_string(i);
    s.source = s.id.starts_with("codex") ? "codex" : "claude";
    const auto shape = pick(100);
    if (shape < 5) {
      s.started_at = std::nullopt;
    } else if (shape < 7) {
      s.started_at = 400'000'000'000'000'000;  // beyond SQLite's calendar: no day, hour or weekday
    } else if (shape < 9) {
      s.started_at = -static_cast<std::int64_t>(pick(5'000'000'000'000));  // before 1970
    } else if (shape < 14 && !used_starts.empty()) {
      s.started_at = used_starts[pick(used_starts.size())];  // an equal start: the id breaks the tie
    } else if (shape < 70) {
      s.started_at = kDstDays[pick(4)] + static_cast<std::int64_t>(pick(6 * kDay)) - 3 * kDay;
    } else {
      s.started_at = 1'700'000'000'000 + static_cast<std::int64_t>(pick(730 * kDay));
    }
    if (s.started_at) used_starts.push_back(*s.started_at);
    if (pick(4) != 0) s.project_id = project_id(static_cast<int>(pick(kProjects) * pick(kProjects) / kProjects));
    if (pick(6) != 0) s.duration_ms = static_cast<std::int64_t>(pick(4 * kHour));
    if (s.duration_ms && s.started_at && pick(2) == 0) s.ended_at = *s.started_at + *s.duration_ms;
    s.message_count = static_cast<std::int64_t>(pick(300));
    if (pick(5) != 0)
      s.tokens_in = static_cast<std::int64_t>(pick(3)) == 0 ? 0 : static_cast<std::int64_t>(pick(90'000));
    if (pick(5) != 0) s.tokens_out = static_cast<std::int64_t>(pick(20'000));
    if (pick(3) == 0) s.cache_read_tokens = static_cast<std::int64_t>(pick(500'000));
    if (pick(4) == 0) s.cache_creation_tokens = static_cast<std::int64_t>(pick(40'000));
    if (pick(2) == 0) s.model = "model-" + std::to_string(pick(3));
    s.updated_at = 1'700'000'000 + static_cast<std::int64_t>(pick(50));
    db.add_session(s);
  }
  db.exec("COMMIT");
}

template <class A, class B>
void expect_same(const Result<A>& now, const Result<B>& before, const std::string& what) {
  ASSERT_EQ(now.has_value(), before.has_value()) << what;
  if (!now) {
    EXPECT_EQ(now.error().display(), before.error().display()) << what;
    return;
  }
  EXPECT_EQ(now->to_json(), before->to_json()) << what;
}

std::vector<std::pair<std::string, GlobalSessionFilters>> filter_sets() {
  const std::int64_t t = kDstDays[1];
  return {
      {"none", {}},
      {"source claude", {.source = "claude"}},
      {"source codex", {.source = "codex"}},
      {"project p0", {.project_id = "p0"}},
      {"project p5", {.project_id = "p5"}},
      {"project gone", {.project_id = "nobody"}},
      {"after", {.started_after = t}},
      {"before", {.started_before = t}},
      {"window", {.started_after = t - 2 * kDay, .started_before = t + 2 * kDay}},
      {"durations", {.duration_min_ms = kHour, .duration_max_ms = 3 * kHour}},
      {"tokens", {.tokens_min = 50'000, .tokens_max = 400'000}},
      {"unmatched", {.unmatched_only = true}},
      {"unmatched codex after", {.source = "codex", .started_after = t, .unmatched_only = true}},
      {"everything",
       {.source = "claude",
        .project_id = "p1",
        .started_after = t - 400 * kDay,
        .duration_min_ms = 0,
        .tokens_min = 1}},
  };
}

class ReadIdentity : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadIdentity, EveryReadAnswersAsBefore) {
  ScopedTimeZone zone(GetParam());
  QueryDb db;
  seed(db, 20261217);
  store::Connection& c = db.db();

  const std::vector<std::optional<std::string>> global_sorts = {
      std::nullopt, "startedAt", "source", "tokensIn", "tokensOut", "durationMs", "messageCount", "tokenTotal"};
  for (const auto& [label, filters] : filter_sets()) {
    expect_same(queries::global::load_global_chart_data(c, filters),
                reference::global_ref::load_global_chart_data(c, filters), std::string("chart ") + label);
    for (const auto& sort : global_sorts) {
      for (const std::optional<std::string>& dir : {std::optional<std::string>(), std::optional<std::string>("asc")}) {
        for (const std::int64_t page : {1, 2, 7}) {
          const std::string what =
              "list " + label + " " + sort.value_or("-") + " " + dir.value_or("-") + " page " + std::to_string(page);
          expect_same(queries::global::list_global_sessions_page(c, filters, sort, dir, page, 37),
                      reference::global_ref::list_global_sessions_page(c, filters, sort, dir, page, 37), what);
        }
      }
    }
  }

  const std::vector<std::string> project_sorts = {"startedAt",  "source",     "tokensIn",    "tokensOut",
                                                  "durationMs", "tokenTotal", "messageCount"};
  for (int p : {0, 1, 4, 8}) {
    const std::string id = project_id(p);
    for (const std::optional<std::string>& range :
         {std::optional<std::string>(), std::optional<std::string>("7d"), std::optional<std::string>("90d"),
          std::optional<std::string>("all")}) {
      expect_same(queries::project_charts::load_project_chart_data(c, id, range),
                  reference::project_ref::load_project_chart_data(c, id, range),
                  "project chart " + id + " " + range.value_or("-"));
    }
    for (const auto& sort : project_sorts) {
      for (const std::optional<std::string>& dir :
           {std::optional<std::string>("desc"), std::optional<std::string>("asc")}) {
        for (const std::int64_t page : {1, 3}) {
          expect_same(queries::project_detail::list_project_sessions_page(c, id, sort, dir, page, 23),
                      reference::project_ref::list_project_sessions_page(c, id, sort, dir, page, 23),
                      "project list " + id + " " + sort + " " + *dir + " page " + std::to_string(page));
        }
      }
    }
  }
}

// Daily activity rebuilt over the stored days holds the rows the day-computing statement gives.
TEST_P(ReadIdentity, DailyActivityRebuildAsBefore) {
  ScopedTimeZone zone(GetParam());
  QueryDb db;
  seed(db, 7);
  store::Connection& c = db.db();
  const std::int64_t end = kDstDays[3] + 5 * kDay;
  ASSERT_TRUE(store::daily_activity::rebuild_daily_activity(c, 365, end));
  db.exec("CREATE TABLE reference_activity AS SELECT * FROM daily_activity WHERE 0");

  // The reference statement over the same window, into a table of the same shape.
  auto end_day = c.prepare(
      "SELECT date(?1 / 1000, 'unixepoch', 'localtime'), date(?1 / 1000, 'unixepoch', "
      "'localtime', '-364 days')");
  ASSERT_TRUE(end_day);
  end_day->bind(1, end);
  ASSERT_TRUE(end_day->step().value());
  const std::string last = end_day->text(0);
  const std::string first = end_day->text(1);
  std::string sql(reference::daily_ref::kRebuild);
  sql.replace(sql.find("INSERT INTO daily_activity"), std::string_view("INSERT INTO daily_activity").size(),
              "INSERT INTO reference_activity");
  auto insert = c.prepare(sql);
  ASSERT_TRUE(insert) << insert.error().debug();
  insert->bind(1, first).bind(2, last).bind(3, end / 1000);
  ASSERT_TRUE(insert->run());

  auto rows = [&](std::string_view table) {
    auto stmt = c.prepare(std::string("SELECT date || ' ' || session_count || ' ' || token_total || ' ' || "
                                      "COALESCE(top_project_id, '-') FROM ") +
                          std::string(table) + " ORDER BY date");
    std::vector<std::string> out;
    while (stmt->step().value()) out.push_back(stmt->text(0));
    return out;
  };
  const auto expected = rows("reference_activity");
  EXPECT_GT(expected.size(), 20u);
  EXPECT_EQ(rows("daily_activity"), expected);
}

// A zone change between runs: the stored fields follow the new zone once start-up re-derives them, and the reads
// again answer as the day-computing statements do in that zone.
TEST(ReadIdentityZoneChange, RederivedFieldsFollowTheNewZone) {
  std::optional<QueryDb> db;
  {
    ScopedTimeZone berlin("Europe/Berlin");
    db.emplace();
    seed(*db, 99);
    EXPECT_TRUE(store::local_time::refresh_if_zone_changed(db->db(), 1).value());
    EXPECT_FALSE(store::local_time::refresh_if_zone_changed(db->db(), 2).value());
  }
  ScopedTimeZone new_york("America/New_York");
  const GlobalSessionFilters all{};
  auto stale = queries::global::load_global_chart_data(db->db(), all);
  auto truth = reference::global_ref::load_global_chart_data(db->db(), all);
  ASSERT_TRUE(stale && truth);
  EXPECT_NE(stale->to_json(), truth->to_json()) << "the seed must have sessions whose day depends on the zone";
  EXPECT_TRUE(store::local_time::refresh_if_zone_changed(db->db(), 3).value());
  expect_same(queries::global::load_global_chart_data(db->db(), all), truth, "after the re-derive");
  EXPECT_FALSE(store::local_time::refresh_if_zone_changed(db->db(), 4).value());
}

INSTANTIATE_TEST_SUITE_P(Zones, ReadIdentity,
                         ::testing::Values("UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                                           "Pacific/Chatham"));

}  // namespace
}  // namespace vesk::testing
