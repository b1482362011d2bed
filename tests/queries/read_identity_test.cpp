// The dashboard reads answer exactly as their earlier form did (kept as reference in reference_reads.h): a
// randomised cache (sessions with and without start, project and tokens, starts SQLite cannot place, equal starts,
// dates across daylight-saving changes) in several zones, a table of filter sets, sorts and pages; and the reads
// served by the session totals still do after every kind of write, with the totals equal to a fresh rebuild.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "queries/global_charts.h"
#include "queries/global_sessions.h"
#include "queries/portfolio_summary.h"
#include "queries/query_fixture.h"
#include "queries/reference_reads.h"
#include "queries/session_figures.h"
#include "sessions/repo.h"
#include "store/daily_activity.h"
#include "store/local_time.h"
#include "store/project_repo.h"
#include "store/session_measures.h"
#include "store/session_totals.h"

namespace vesk::testing {
namespace {

using queries::GlobalSessionFilters;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
// 2025-03-09 (US change), 2025-03-30 and 2025-10-26 (EU changes), 2025-11-02 (US change), all 00:00 UTC.
constexpr std::int64_t kDstDays[] = {1'741'478'400'000, 1'743'292'800'000, 1'761'436'800'000, 1'762'041'600'000};
// Ids run from p0 to p8. The names built with 8 - p in seed and the i % 9 in the bulk test's SQL
// depend on this value and must change with it.
constexpr int kProjects = 9;

std::string project_id(int p) {
  return "p" + std::to_string(p);
}

// Sessions of every shape the reads meet; the same seed gives the same rows in every zone.
void seed(QueryDb& db, std::uint64_t seed_value) {
  // All choices come from this one engine in sequence, so adding or removing a draw changes every
  // row after it.
  std::mt19937_64 rng(seed_value);
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  // Names run against the ids: p0 is "Project 8" and p8 is "Project 0". An order by name therefore
  // cannot pass for an order by id.
  for (int p = 0; p < kProjects; ++p) db.add_project({.id = project_id(p), .name = "Project " + std::to_string(8 - p)});
  // One transaction for the 1500 inserts, since SQLite would otherwise commit each of them
  // separately.
  db.exec("BEGIN");
  std::vector<std::int64_t> used_starts;
  for (int i = 0; i < 1500; ++i) {
    SessionSeed s;
    // The loop index at the end keeps ids unique when the random part repeats, and the random part
    // keeps id order apart from insertion order.
    s.id = (pick(3) == 0 ? "codex:" : "claude:") + std::to_string(rng() % 100000) + "-" + std::to_string(i);
    s.source = s.id.starts_with("codex") ? "codex" : "claude";
    // One draw out of 100 picks the kind of start: about 5% none, 2% outside the calendar, 2%
    // before 1970, 5% repeated, 56% close to a clock change and 30% spread over two years.
    const auto shape = pick(100);
    if (shape < 5) {
      s.started_at = std::nullopt;
    } else if (shape < 7) {
      s.started_at = 400'000'000'000'000'000;  // beyond SQLite's calendar: no day, hour or weekday
    } else if (shape < 9) {
      s.started_at = -static_cast<std::int64_t>(pick(5'000'000'000'000));  // before 1970
    } else if (shape < 14 && !used_starts.empty()) {
      // The pool holds every start so far, those outside the calendar included, so ties can occur
      // among undated sessions too.
      s.started_at = used_starts[pick(used_starts.size())];  // an equal start: the id breaks the tie
    } else if (shape < 70) {
      // From three days before the midnight of a change day to just under three days after it, so
      // sessions fall on both sides of the change in the zones that have one.
      s.started_at = kDstDays[pick(4)] + static_cast<std::int64_t>(pick(6 * kDay)) - 3 * kDay;
    } else {
      s.started_at = 1'700'000'000'000 + static_cast<std::int64_t>(pick(730 * kDay));
    }
    if (s.started_at) used_starts.push_back(*s.started_at);
    // A quarter of the sessions stay unmatched. The product favours low numbers: 37 of the 81
    // pairs give p0, while the largest, 8 * 8 / 9, gives 7. So p8 gets no session and stands for
    // an empty project.
    if (pick(4) != 0) s.project_id = project_id(static_cast<int>(pick(kProjects) * pick(kProjects) / kProjects));
    if (pick(6) != 0) s.duration_ms = static_cast<std::int64_t>(pick(4 * kHour));
    // An end is stored for about half of the sessions that have both values, and it then agrees
    // with start plus duration.
    if (s.duration_ms && s.started_at && pick(2) == 0) s.ended_at = *s.started_at + *s.duration_ms;
    s.message_count = static_cast<std::int64_t>(pick(300));
    // A fifth stay NULL and a third of the rest are exactly 0, so a read that mixes up the two
    // shows a difference.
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
  // The two forms return different types, so they are compared by outcome first, then by error
  // text or by JSON. Comparing the JSON makes row order, field order and number format count as
  // well.
  ASSERT_EQ(now.has_value(), before.has_value()) << what;
  if (!now) {
    EXPECT_EQ(now.error().display(), before.error().display()) << what;
    return;
  }
  EXPECT_EQ(now->to_json(), before->to_json()) << what;
}

std::vector<std::pair<std::string, GlobalSessionFilters>> filter_sets() {
  // 2025-03-30, the spring change in the EU. The filters on start time cut close to it, and the
  // "window" set spans the two days on each side.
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

// A copy of the session figures read now and kept in `figures` (as the first call of a wide filter would).
void keep_figures(store::Connection& c, queries::SessionFigureCache& figures) {
  // The generation and the figures are read in one transaction and so describe the same state.
  // With a write in between, the copy could be filed under a generation it does not match.
  auto tx = store::Transaction::begin_read(c);
  ASSERT_TRUE(tx);
  auto generation = queries::session_generation(c);
  ASSERT_TRUE(generation) << generation.error().debug();
  auto read = queries::load_session_figures(c, *generation);
  ASSERT_TRUE(read) << read.error().debug();
  // Data with odd values gives figures marked unusable, as the random-write test shows. The seeded
  // rows must not do that, or the tests of the copy would have nothing to fold.
  ASSERT_TRUE(read->usable);
  figures.keep(std::make_shared<const queries::SessionFigures>(std::move(*read)));
  ASSERT_TRUE(tx->commit());
}

// The parameter is a time zone name. The list at the end of the file runs each test of this suite
// once per zone.
class ReadIdentity : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadIdentity, EveryReadAnswersAsBefore) {
  // Set before seeding, because the inserts store local days, and kept for the whole test, because
  // the reference statements compute their days while reading.
  ScopedTimeZone zone(GetParam());
  QueryDb db;
  seed(db, 20261217);
  store::Connection& c = db.db();

  // The empty entry exercises the default sort; the others name each key in turn.
  const std::vector<std::optional<std::string>> global_sorts = {
      std::nullopt, "startedAt", "source", "tokensIn", "tokensOut", "durationMs", "messageCount", "tokenTotal"};
  // Kept once, before the loop. Nothing writes to the database after this, so the copy stays
  // current for all the filter sets.
  queries::SessionFigureCache figures;
  keep_figures(c, figures);
  for (const auto& [label, filters] : filter_sets()) {
    expect_same(queries::global::load_global_chart_data(c, filters),
                reference::global_ref::load_global_chart_data(c, filters), std::string("chart ") + label);
    // Folded from the kept copy of the session figures: the same answer.
    expect_same(queries::global::load_global_chart_data(c, filters, &figures),
                reference::global_ref::load_global_chart_data(c, filters), std::string("chart from the copy ") + label);
    for (const auto& sort : global_sorts) {
      for (const std::optional<std::string>& dir : {std::optional<std::string>(), std::optional<std::string>("asc")}) {
        // With 37 rows a page, page 7 starts at row 223. Broad filters still have rows there and
        // narrow ones are past their end, so both cases are compared.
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
  // p0 has the largest share of the seeded sessions and p8 has none; the other two lie in between.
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
        // With 23 rows a page, page 3 covers rows 47 to 69. A small project runs out before that
        // and must give the same empty page in both forms.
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
  // 2025-11-07 00:00 UTC. The 365 days that end here take in all four clock changes listed above.
  const std::int64_t end = kDstDays[3] + 5 * kDay;
  ASSERT_TRUE(store::daily_activity::rebuild_daily_activity(c, 365, end));
  // WHERE 0 copies the column layout without any rows.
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
  // The reference text names the real table, so its target is swapped in a copy. The search must
  // find that exact phrase: if the constant is worded differently, replace throws
  // std::out_of_range.
  std::string sql(reference::daily_ref::kRebuild);
  sql.replace(sql.find("INSERT INTO daily_activity"), std::string_view("INSERT INTO daily_activity").size(),
              "INSERT INTO reference_activity");
  auto insert = c.prepare(sql);
  ASSERT_TRUE(insert) << insert.error().debug();
  // First day, last day, then the end time in seconds rather than milliseconds.
  insert->bind(1, first).bind(2, last).bind(3, end / 1000);
  ASSERT_TRUE(insert->run());

  // Joins each row into one text for comparison. COALESCE is needed because a NULL top project
  // would turn the whole joined text into NULL. The updated_at column is left out.
  auto rows = [&](std::string_view table) {
    auto stmt = c.prepare(std::string("SELECT date || ' ' || session_count || ' ' || token_total || ' ' || "
                                      "COALESCE(top_project_id, '-') FROM ") +
                          std::string(table) + " ORDER BY date");
    std::vector<std::string> out;
    while (stmt->step().value()) out.push_back(stmt->text(0));
    return out;
  };
  const auto expected = rows("reference_activity");
  // Guards against a pass in which both tables are empty or nearly so.
  EXPECT_GT(expected.size(), 20u);
  EXPECT_EQ(rows("daily_activity"), expected);
}

// A zone change between runs: the stored fields follow the new zone once start-up re-derives them, and the reads
// again answer as the day-computing statements do in that zone.
TEST(ReadIdentityZoneChange, RederivedFieldsFollowTheNewZone) {
  // Optional so that the database can be created and filled under the first zone and still outlive
  // the block that sets it.
  std::optional<QueryDb> db;
  {
    ScopedTimeZone berlin("Europe/Berlin");
    db.emplace();
    seed(*db, 99);
    // The first call on a new database does the work and returns true; the second finds the same
    // zone and returns false.
    EXPECT_TRUE(store::local_time::refresh_if_zone_changed(db->db(), 1).value());
    EXPECT_FALSE(store::local_time::refresh_if_zone_changed(db->db(), 2).value());
  }
  ScopedTimeZone new_york("America/New_York");
  const GlobalSessionFilters all{};
  // This read uses the days stored under Berlin, while the reference works them out under New
  // York. Until the re-derive they must differ, otherwise the test would prove nothing.
  auto stale = queries::global::load_global_chart_data(db->db(), all);
  auto truth = reference::global_ref::load_global_chart_data(db->db(), all);
  ASSERT_TRUE(stale && truth);
  EXPECT_NE(stale->to_json(), truth->to_json()) << "the seed must have sessions whose day depends on the zone";
  // A copy kept before the re-derive holds the old zone's days; it is of an earlier state and never folded after.
  queries::SessionFigureCache figures;
  // The rows have not changed since seeding, so this copy counts as current even though its days
  // belong to the old zone.
  keep_figures(db->db(), figures);
  // A bound on duration is something the totals cannot answer, which sends the chart to the
  // session figures and so to the copy.
  const GlobalSessionFilters wide{.duration_min_ms = 0};
  auto from_old_copy = queries::global::load_global_chart_data(db->db(), wide, &figures);
  auto wide_truth = reference::global_ref::load_global_chart_data(db->db(), wide);
  ASSERT_TRUE(from_old_copy && wide_truth);
  // Nothing has been written yet, so the copy is still accepted and its old days show in the
  // answer.
  EXPECT_NE(from_old_copy->to_json(), wide_truth->to_json());
  EXPECT_TRUE(store::local_time::refresh_if_zone_changed(db->db(), 3).value());
  // The expected value was read before the re-derive and still holds, since it depends on the
  // start times and the current zone, neither of which has changed.
  expect_same(queries::global::load_global_chart_data(db->db(), all), truth, "after the re-derive");
  expect_same(queries::global::load_global_chart_data(db->db(), wide, &figures), wide_truth,
              "from the copy after the re-derive");
  EXPECT_FALSE(store::local_time::refresh_if_zone_changed(db->db(), 4).value());
}

// ---- Session totals after writes ----

// The five totals tables as text rows, in key order.
std::vector<std::string> totals_rows(store::Connection& c) {
  std::vector<std::string> out;
  // The letter that opens each row tells the tables apart once they are in one list, and the ORDER
  // BY clauses make two lists comparable entry by entry.
  for (const char* sql :
       {"SELECT 'S ' || source || ' ' || sessions || ' ' || unmatched_sessions FROM session_source_totals ORDER BY "
        "source",
        "SELECT 'C ' || project_id || ' ' || source || ' ' || sessions || ' ' || dated_sessions || ' ' || "
        "dated_tokens || ' ' || odd_tokens FROM session_project_totals ORDER BY project_id, source",
        "SELECT 'A ' || local_day || ' ' || source || ' ' || sessions || ' ' || tokens || ' ' || odd_tokens || ' ' || "
        "unmatched_sessions || ' ' || unmatched_tokens FROM session_day_totals ORDER BY local_day, source",
        "SELECT 'B ' || source || ' ' || local_hour || ' ' || local_wday || ' ' || sessions || ' ' || "
        "unmatched_sessions FROM session_hour_totals ORDER BY source, local_hour, local_wday",
        "SELECT 'D ' || project_id || ' ' || source || ' ' || local_day || ' ' || sessions || ' ' || tokens || ' ' || "
        "odd_tokens || ' ' || duration_sum || ' ' || duration_count || ' ' || odd_durations FROM "
        "session_project_day_totals ORDER BY project_id, source, local_day"}) {
    auto stmt = c.prepare(sql);
    // The function returns a value, so ASSERT_ is not possible. A statement that fails to prepare
    // is recorded and skipped.
    EXPECT_TRUE(stmt) << stmt.error().debug();
    if (!stmt) continue;
    while (stmt->step().value()) out.push_back(stmt->text(0));
  }
  return out;
}

// The totals the triggers kept equal what a rebuild from the sessions gives, both the folded one and the grouped
// statements: trigger drift shows here.
void expect_totals_fresh(QueryDb& db, const std::string& what) {
  // Must be read before the rebuild, which overwrites these tables.
  const auto kept = totals_rows(db.db());
  // Both rebuilds happen inside a savepoint and are undone. The caller goes on with the totals the
  // triggers kept; leaving rebuilt ones in place would wipe out drift that had built up over
  // several writes.
  db.exec("SAVEPOINT fresh");
  ASSERT_TRUE(store::session_totals::rebuild(db.db()));
  const auto rebuilt = totals_rows(db.db());
  db.exec(store::session_measures::rebuild_sql());
  const auto grouped = totals_rows(db.db());
  // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE is needed to end
  // it.
  db.exec("ROLLBACK TO fresh");
  db.exec("RELEASE fresh");
  EXPECT_EQ(kept, rebuilt) << what;
  EXPECT_EQ(kept, grouped) << what;
}

// Returns the first column of the first row, or -1 if the statement fails or gives no row. No
// count is -1, so a comparison with an expected count then fails.
std::int64_t count_of(store::Connection& c, const std::string& sql) {
  auto stmt = c.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().debug();
  if (!stmt || !stmt->step().value()) return -1;
  return stmt->int64(0);
}

// Every read the totals serve (charts and list counts without filters, by source, unmatched; project charts over
// the whole range; the portfolio's unmatched counts) answers as the reference statements do.
// The charts of filters the totals cannot answer, folded from a copy kept in `figures` across writes: after each
// write the copy is of an earlier state and must not be folded (a fresh one is read: these filters read most rows).
void expect_copy_reads_same(store::Connection& c, queries::SessionFigureCache& figures, const std::string& what) {
  // Four filters outside what the totals can serve: by duration, by tokens, by start time and by
  // source with duration. The cache is passed in by the caller so that it lives on from one write
  // to the next.
  const std::vector<std::pair<std::string, GlobalSessionFilters>> filters = {
      {"durations", {.duration_min_ms = 0}},
      {"tokens", {.tokens_max = 1'000'000}},
      {"wide window", {.started_after = 0}},
      {"codex durations", {.source = "codex", .duration_max_ms = 2 * kHour}},
  };
  for (const auto& [label, f] : filters) {
    expect_same(queries::global::load_global_chart_data(c, f, &figures),
                reference::global_ref::load_global_chart_data(c, f), what + ": chart from the copy " + label);
  }
}

// Runs charts and the first list page for filters by source, by missing project and by project,
// then the full-range chart of every project. The portfolio counts come last and are checked by
// counting the sessions directly.
void expect_totals_reads_same(store::Connection& c, const std::string& what) {
  const std::vector<std::pair<std::string, GlobalSessionFilters>> filters = {
      {"none", {}},
      {"claude", {.source = "claude"}},
      {"codex", {.source = "codex"}},
      {"unmatched", {.unmatched_only = true}},
      {"unmatched codex", {.source = "codex", .unmatched_only = true}},
      {"project p1", {.project_id = "p1"}},
      {"project p2 codex", {.source = "codex", .project_id = "p2"}},
  };
  for (const auto& [label, f] : filters) {
    expect_same(queries::global::load_global_chart_data(c, f), reference::global_ref::load_global_chart_data(c, f),
                what + ": chart " + label);
    expect_same(queries::global::list_global_sessions_page(c, f, std::nullopt, std::nullopt, 1, 25),
                reference::global_ref::list_global_sessions_page(c, f, std::nullopt, std::nullopt, 1, 25),
                what + ": list " + label);
  }
  // Runs one step past the last project. With nine projects, p = 9 asks for "nobody", so an
  // unknown project is compared too.
  for (int p = 0; p <= kProjects; ++p) {
    const std::string id = p == kProjects ? "nobody" : project_id(p);
    expect_same(queries::project_charts::load_project_chart_data(c, id, "all"),
                reference::project_ref::load_project_chart_data(c, id, "all"), what + ": project chart " + id);
  }
  auto summary = queries::portfolio::load_portfolio_session_summary(c, {}, 0, 0);
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(summary->unmatched_count, count_of(c, "SELECT COUNT(*) FROM sessions WHERE project_id IS NULL")) << what;
  // Both source counts cover sessions without a project only, as the condition in the SQL shows.
  // They split the unmatched count above.
  EXPECT_EQ(summary->claude_count,
            count_of(c, "SELECT COUNT(*) FROM sessions WHERE project_id IS NULL AND source = 'claude'"))
      << what;
  EXPECT_EQ(summary->codex_count,
            count_of(c, "SELECT COUNT(*) FROM sessions WHERE project_id IS NULL AND source = 'codex'"))
      << what;
}

// The freshness check comes first and undoes its own rebuild, so the reads after it see the totals
// the triggers kept. Without a cache the copy check is skipped.
void expect_totals_hold(QueryDb& db, const std::string& what, queries::SessionFigureCache* figures = nullptr) {
  expect_totals_fresh(db, what);
  expect_totals_reads_same(db.db(), what);
  if (figures != nullptr) expect_copy_reads_same(db.db(), *figures, what);
}

// Builds what the indexer would hand over for one log. Given an id that is already stored, it
// stands for a changed log: the id, source and path agree with the seeded row while project,
// start, duration and tokens may all change or vanish. About a third of the records have no
// project and an eighth no start.
sessions::SessionRecord record_of(const std::string& id, std::mt19937_64& rng) {
  sessions::SessionRecord r;
  r.id = id;
  r.source = id.starts_with("codex") ? store::SessionSource::Codex : store::SessionSource::Claude;
  r.source_path = "/logs/" + id + ".jsonl";
  if (rng() % 3 != 0) r.project_id = project_id(static_cast<int>(rng() % kProjects));
  if (rng() % 8 != 0) r.started_at = kDstDays[rng() % 4] + static_cast<std::int64_t>(rng() % (6 * kDay)) - 3 * kDay;
  if (rng() % 4 != 0) r.duration_ms = static_cast<std::int64_t>(rng() % (3 * kHour));
  if (rng() % 5 != 0) r.tokens_in = static_cast<std::int64_t>(rng() % 80'000);
  if (rng() % 5 != 0) r.tokens_out = static_cast<std::int64_t>(rng() % 9'000);
  r.message_count = static_cast<std::int64_t>(rng() % 50);
  return r;
}

// Sorted so that picking an entry by index does not depend on the order in which SQLite happens to
// return rows.
std::vector<std::string> session_ids(store::Connection& c) {
  std::vector<std::string> ids;
  auto stmt = c.prepare("SELECT id FROM sessions ORDER BY id");
  while (stmt->step().value()) ids.push_back(stmt->text(0));
  return ids;
}

// Every writer of sessions in turn: the indexer's upsert (new sessions and re-indexed changed logs), a single
// session moving project, re-attribution, deletes (by folder, the unmatched ones, a project removed by a rescan,
// the cache rebuild's clear), a zone change re-deriving the local fields, and clearing the session index.
TEST(SessionTotals, FollowEveryWriter) {
  // Optional so that this zone can be ended in the middle of the test, before the next one is set.
  std::optional<ScopedTimeZone> berlin(std::in_place, "Europe/Berlin");
  QueryDb db;
  queries::SessionFigureCache figures;  // kept across every write below
  seed(db, 424242);
  store::Connection& c = db.db();
  ASSERT_TRUE(store::local_time::refresh_if_zone_changed(c, 1));
  expect_totals_hold(db, "seeded", &figures);

  std::mt19937_64 rng(17);
  // Taken before the upserts, so the ids picked from this list belong to seeded sessions.
  const auto ids = session_ids(c);
  // Each round inserts one new session and overwrites one existing session, which takes its old
  // figures out of the totals and adds the new ones.
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(sessions::repo::upsert_session(c, record_of("claude:new-" + std::to_string(i), rng), 5));
    ASSERT_TRUE(sessions::repo::upsert_session(c, record_of(ids[rng() % ids.size()], rng), 5));
  }
  expect_totals_hold(db, "after upserts", &figures);

  // A dated session is chosen so that the move has to show in the totals per project and day as
  // well as in those per project.
  db.exec(
      "UPDATE sessions SET project_id = 'p3' WHERE id = (SELECT id FROM sessions WHERE project_id = 'p0' AND "
      "local_day IS NOT NULL LIMIT 1)");
  db.exec("UPDATE sessions SET message_count = message_count + 1, model = 'other'");  // no total changes
  expect_totals_hold(db, "after one session moved", &figures);

  // Sessions of every project lose it (keeping where they came from), then re-attribution finds them again.
  db.exec("UPDATE sessions SET cwd = '/home/u/' || project_id || '/src' WHERE project_id IS NOT NULL");
  db.exec("UPDATE sessions SET project_id = NULL WHERE project_id IN ('p1', 'p4')");
  expect_totals_hold(db, "after orphaning two projects", &figures);
  // The roots have the same form as the cwd values set above: a session in /home/u/p1/src lies
  // under /home/u/p1 and goes back to p1.
  std::vector<sessions::ProjectRoot> roots;
  for (int p = 0; p < kProjects; ++p) roots.push_back({project_id(p), "/home/u/" + project_id(p)});
  auto moved = sessions::repo::reattribute_unmatched_sessions(c, roots, 6);
  ASSERT_TRUE(moved) << moved.error().debug();
  // Shows that the step did real work. Sessions that were seeded without a project were given no
  // cwd and are not what this counts.
  EXPECT_GT(*moved, 50);
  expect_totals_hold(db, "after re-attribution", &figures);

  // The path is that of a single log file, so exactly one session goes.
  EXPECT_EQ(sessions::repo::delete_sessions_under_path(c, "/logs/" + ids[3] + ".jsonl").value(), 1);
  db.exec("DELETE FROM sessions WHERE rowid % 9 = 0");
  expect_totals_hold(db, "after deletes", &figures);
  db.exec("DELETE FROM projects WHERE id = 'p2'");  // the foreign key sets its sessions' project to NULL
  // Totals of a project without sessions are removed, not left behind as rows of zeros.
  EXPECT_EQ(count_of(c, "SELECT COUNT(*) FROM session_project_totals WHERE project_id = 'p2'"), 0);
  expect_totals_hold(db, "after a project was removed", &figures);

  // Ends Berlin before New York begins, so that the two scopes do not overlap.
  berlin.reset();
  {
    ScopedTimeZone new_york("America/New_York");
    const auto stale = totals_rows(c);
    EXPECT_TRUE(store::local_time::refresh_if_zone_changed(c, 7).value());
    // Moving sessions to other local days must change the totals; equal rows would mean that the
    // zone change was not tested.
    EXPECT_NE(totals_rows(c), stale) << "the seed must have sessions whose day depends on the zone";
    expect_totals_hold(db, "after the zone change", &figures);

    ASSERT_TRUE(sessions::repo::delete_unmatched_sessions(c));
    expect_totals_hold(db, "after deleting the unmatched sessions", &figures);
    ASSERT_TRUE(store::project_repo::clear_cache(c));
    // The clear takes the projects away from the sessions, so nothing is left to total by project.
    EXPECT_EQ(count_of(c, "SELECT COUNT(*) FROM session_project_totals"), 0);
    expect_totals_hold(db, "after the rebuild's clear", &figures);
    ASSERT_TRUE(sessions::repo::clear_session_index(c));
    // Once the index is cleared the totals tables hold no rows at all.
    EXPECT_TRUE(totals_rows(c).empty());
    expect_totals_hold(db, "after clearing the session index", &figures);
    // Shows that totals are still kept after the clear, starting from empty tables.
    ASSERT_TRUE(sessions::repo::upsert_session(c, record_of("codex:after", rng), 8));
    expect_totals_hold(db, "a session indexed after the clear", &figures);
  }
}

// The changes of most rows at once run with the triggers off and rebuild the totals afterwards: the cache
// rebuild's clear and re-attribution of 6,000 sessions, a zone change and clearing the index.
TEST(SessionTotals, BulkChangesRebuildThem) {
  ScopedTimeZone berlin("Europe/Berlin");
  QueryDb db;
  queries::SessionFigureCache figures;  // kept across every write below
  store::Connection& c = db.db();
  // The projects have to exist first, because sessions refer to them through a foreign key.
  for (int p = 0; p < kProjects; ++p) db.add_project({.id = project_id(p), .name = "Project " + std::to_string(p)});
  // Makes 6000 sessions in one statement, spread evenly over about 257 days. Every third one is
  // codex, and the project follows from i: i = 6 gives codex, p6 and /home/u/p6. The three local
  // fields are left NULL for the next call to fill.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
      "INSERT INTO sessions (id, source, source_path, project_id, cwd, started_at, duration_ms, tokens_in, "
      "tokens_out, created_at, updated_at, local_day, local_hour, local_wday) "
      "SELECT 'claude:' || i, CASE WHEN i % 3 = 0 THEN 'codex' ELSE 'claude' END, '/logs/' || i, "
      "'p' || (i % 9), '/home/u/p' || (i % 9), 1740000000000 + i * 3700000, i % 5000, i * 7, i % 100, 1, 1, "
      "NULL, NULL, NULL FROM n");
  // Derives the local fields that the insert left NULL. Without this step the sessions would have
  // no stored day.
  ASSERT_TRUE(store::local_time::refresh_if_zone_changed(c, 1).value());
  expect_totals_hold(db, "seeded", &figures);
  // Kept to show later that clearing and re-attributing brings back exactly these totals.
  const auto seeded = totals_rows(c);

  ASSERT_TRUE(store::project_repo::clear_cache(c));
  // The clear detaches the sessions from their projects but keeps the sessions.
  EXPECT_EQ(count_of(c, "SELECT COUNT(*) FROM sessions WHERE project_id IS NULL"), 6000);
  expect_totals_hold(db, "after the clear", &figures);
  // The bulk change drops the triggers while it runs; counting them shows that they were put back.
  EXPECT_EQ(count_of(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 6);

  for (int p = 0; p < kProjects; ++p) db.add_project({.id = project_id(p), .name = "Project " + std::to_string(p)});
  std::vector<sessions::ProjectRoot> roots;
  for (int p = 0; p < kProjects; ++p) roots.push_back({project_id(p), "/home/u/" + project_id(p)});
  // Here the cwd equals the project root instead of lying below it, and that has to match as well.
  // All 6000 sessions find a project again.
  ASSERT_EQ(sessions::repo::reattribute_unmatched_sessions(c, roots, 2).value(), 6000);
  expect_totals_hold(db, "after re-attribution", &figures);
  // Each session is back in the project it started with, so the totals must equal those noted
  // before the clear.
  EXPECT_EQ(totals_rows(c), seeded);

  {
    // Kolkata is set inside the Berlin scope, and Berlin returns when the block ends.
    ScopedTimeZone kolkata("Asia/Kolkata");
    EXPECT_TRUE(store::local_time::refresh_if_zone_changed(c, 3).value());
    expect_totals_hold(db, "after the zone change", &figures);
  }
  ASSERT_TRUE(sessions::repo::clear_session_index(c));
  EXPECT_TRUE(totals_rows(c).empty());
  EXPECT_EQ(count_of(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 6);
  // A plain INSERT that bypasses the repository, so the total checked next can come only from the
  // triggers.
  db.exec(
      "INSERT INTO sessions (id, source, source_path, created_at, updated_at) VALUES ('claude:x', 'claude', "
      "'/x', 1, 1)");
  // No WHERE is needed: after the clear this is the one session, so the table holds a single row.
  EXPECT_EQ(count_of(c, "SELECT sessions FROM session_source_totals"), 1);
}

// A random mix of inserts, updates of every column the totals read (odd values included: negative and huge
// tokens, huge and fractional durations, starts SQLite cannot place) and deletes.
TEST(SessionTotals, RandomWritesKeepThemEqualToARebuild) {
  ScopedTimeZone chatham("Pacific/Chatham");
  QueryDb db;
  seed(db, 31337);
  store::Connection& c = db.db();
  queries::SessionFigureCache figures;  // kept across every round
  std::mt19937_64 rng(5);
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  // "local_day = …, local_hour = …, local_wday = …" from ?2, as the indexer writes them.
  const std::string fields = store::local_time::fields_of("?2");
  // The text is a comma-separated list of three expressions, cut here into one assignment each.
  // The search is for ", CAST", so it relies on the second and third expressions starting with
  // CAST; the + 2 steps over the comma and the space.
  const std::size_t hour_at = fields.find(", CAST");
  const std::size_t wday_at = fields.find(", CAST", hour_at + 1);
  const std::string assignments = "local_day = " + fields.substr(0, hour_at) +
                                  ", local_hour = " + fields.substr(hour_at + 2, wday_at - hour_at - 2) +
                                  ", local_wday = " + fields.substr(wday_at + 2);
  // Several rounds, each in one transaction with checks after its commit, so drift in the totals
  // or a stale copy shows close to the writes that caused it.
  for (int round = 0; round < 3; ++round) {
    db.exec("BEGIN");
    for (int i = 0; i < 300; ++i) {
      // Picks a row among the first 1000 ids in order. random() is SQLite's own generator, so the
      // row chosen is not fixed by the seed of rng.
      const std::string target = "(SELECT id FROM sessions ORDER BY id LIMIT 1 OFFSET abs(random()) % 1000)";
      // Cases 0 to 7 are spelled out and a draw of 8 falls to the default, so each kind of write
      // is equally likely.
      switch (pick(9)) {
        case 0: {
          SessionSeed s;
          s.id = "claude:mix-" + std::to_string(round) + "-" + std::to_string(i);
          if (pick(4) != 0) s.started_at = kDstDays[pick(4)] + static_cast<std::int64_t>(pick(2 * kDay));
          if (pick(2) == 0) s.project_id = project_id(static_cast<int>(pick(kProjects)));
          s.tokens_in = static_cast<std::int64_t>(pick(1000));
          s.duration_ms = static_cast<std::int64_t>(pick(1000));
          db.add_session(s);
          break;
        }
        case 1: db.exec("DELETE FROM sessions WHERE id = " + target); break;
        // Moves a session to a random project, or to none in a third of the draws, which also
        // changes the unmatched counts.
        case 2:
          db.exec("UPDATE sessions SET project_id = " +
                  (pick(3) == 0 ? std::string("NULL") : "'" + project_id(static_cast<int>(pick(kProjects))) + "'") +
                  " WHERE id = " + target);
          break;
        // One draw in five stores negative input tokens, and one in ten stores 2^45 cache tokens.
        // These are the values counted as odd.
        case 3:
          db.exec("UPDATE sessions SET tokens_in = " +
                  std::to_string(pick(5) == 0 ? -7 : static_cast<std::int64_t>(pick(100'000))) +
                  ", cache_read_tokens = " + std::to_string(pick(10) == 0 ? (std::int64_t{1} << 45) : 3) +
                  " WHERE id = " + target);
          break;
        // The start and its three local fields are set in one statement, so they cannot disagree.
        // The SQL names ?2 alone, which is why no other parameter is bound.
        case 4: {
          auto stmt = c.prepare("UPDATE sessions SET started_at = ?2, " + assignments + " WHERE id = " + target);
          ASSERT_TRUE(stmt) << stmt.error().debug();
          stmt->bind(2, kDstDays[pick(4)] + static_cast<std::int64_t>(pick(kDay)));
          ASSERT_TRUE(stmt->run());
          break;
        }
        case 5:
          db.exec("UPDATE sessions SET source = CASE source WHEN 'claude' THEN 'codex' ELSE 'claude' END WHERE id = " +
                  target);
          break;
        // Each test in the chain draws a new number, so a fraction comes up in 1 of 6 cases and
        // the huge value, 2^45, in 5 of 36. NULL and ordinary durations share the rest.
        case 6:
          db.exec("UPDATE sessions SET duration_ms = " +
                  std::string(pick(6) == 0   ? "2.5"
                              : pick(6) == 0 ? "35184372088832"
                              : pick(4) == 0 ? "NULL"
                                             : std::to_string(pick(kHour))) +
                  " WHERE id = " + target);
          break;
        // Removes the start together with its day, hour and weekday, so the session has to leave
        // the dated totals.
        case 7:
          db.exec(
              "UPDATE sessions SET started_at = NULL, local_day = NULL, local_hour = NULL, local_wday = NULL "
              "WHERE id = " +
              target);
          break;
        // Adding 1 to a NULL leaves it NULL, so this also covers sessions whose output tokens are
        // unknown. Input tokens become NULL and the cache creation tokens 0.
        default:
          db.exec(
              "UPDATE sessions SET tokens_out = tokens_out + 1, cache_creation_tokens = 0, tokens_in = NULL WHERE id "
              "= " +
              target);
          break;
      }
    }
    db.exec("COMMIT");
    // Checked after the commit, since the SAVEPOINT inside then opens a transaction of its own.
    expect_totals_fresh(db, "round " + std::to_string(round));
    expect_copy_reads_same(c, figures, "round " + std::to_string(round));
  }
  expect_totals_reads_same(c, "after random writes");
  // The odd values make the copy unusable: the statement answered above, failures included.
  {
    // The same pairing as in keep_figures: the generation and the rows come from one state.
    auto tx = store::Transaction::begin_read(c);
    auto read = queries::load_session_figures(c, queries::session_generation(c).value());
    ASSERT_TRUE(read) << read.error().debug();
    EXPECT_FALSE(read->usable);
    // Unusable figures are empty, so there are no partly read rows that could be folded by
    // mistake.
    EXPECT_EQ(read->size(), 0u);
  }
  EXPECT_GT(count_of(c, "SELECT SUM(odd_tokens) FROM session_day_totals"), 0) << "the odd path must be exercised";
  // The same guard for durations: at least one fractional or huge value must still be stored at
  // the end, or the comparisons above would not have covered them.
  EXPECT_GT(count_of(c, "SELECT SUM(odd_durations) FROM session_project_day_totals"), 0);
}

// The zones differ in kind: UTC without any shift, Berlin and New York with clock changes on
// different dates, Kolkata half an hour off the full hour, and Chatham 45 minutes off with clock
// changes of its own.
INSTANTIATE_TEST_SUITE_P(Zones, ReadIdentity,
                         ::testing::Values("UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                                           "Pacific/Chatham"));

}  // namespace
}  // namespace vesk::testing
