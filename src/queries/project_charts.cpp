// Project chart series: an anchor query, then the three day series (from the per-day session totals for the whole
// range, else one grouped pass over the stored local days) and one pass over the plans for the weekly velocity,
// sharing ?1 (project) and ?2 (window start).
#include "queries/project_charts.h"

#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::queries::project_charts {

namespace {

// Runs a two-column grouped statement and hands each row with a label to `take(label, stmt)`. A NULL label (a
// time SQLite cannot place on its calendar) is skipped.
template <class Take>
Result<void> for_each_labelled_row(store::Connection& db, const std::string& sql, std::string_view project_id,
                                   std::optional<std::int64_t> window_start, Take take) {
  auto stmt = VESK_TRY(db.prepare(sql));
  stmt.bind(1, project_id).bind(2, window_start);
  for (;;) {
    auto more = VESK_TRY(stmt.step());
    if (!more) return {};
    auto label = VESK_TRY(stmt.checked_optional_text(0));
    if (!label) continue;
    VESK_TRY(take(std::move(*label), stmt));
  }
}

// Sessions, tokens and the average of the known durations per stored local day, one grouped pass over the
// project's covering index. A day whose sessions all lack a duration has no average (NULL), as it had no row in
// the average series.
std::string day_statement(bool windowed) {
  std::string sql =
      "SELECT local_day, COUNT(*),\n"
      "COALESCE(SUM(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + "
      "COALESCE(cache_creation_tokens, 0)), 0),\n"
      "AVG(duration_ms)\n"
      "FROM sessions\nWHERE project_id = ?1\nAND started_at IS NOT NULL\n";
  sql.append(windowed ? "AND started_at >= ?2\n" : "AND ?2 IS NULL\n");
  sql.append("GROUP BY 1\nORDER BY 1");
  return sql;
}

Result<std::optional<std::int64_t>> window_start_for(store::Connection& db, std::string_view project_id,
                                                     std::optional<std::int64_t> offset) {
  if (!offset) return std::optional<std::int64_t>();
  auto stmt = VESK_TRY(db.prepare("SELECT MAX(started_at) FROM sessions WHERE project_id = ?1"));
  stmt.bind(1, project_id);
  auto row = VESK_TRY(stmt.step());
  if (!row) return fail(AppError::store("Query returned no rows"));
  auto anchor = VESK_TRY(stmt.checked_optional_int64(0));
  if (!anchor) return std::optional<std::int64_t>();
  std::int64_t start = 0;
  // An anchor near the smallest integer would wrap; the window then simply has no lower bound worth keeping.
  if (__builtin_sub_overflow(*anchor, *offset, &start)) start = std::numeric_limits<std::int64_t>::min();
  return std::optional<std::int64_t>(start);
}

// Below this a sum of non-negative integers is exact in a double at every step, as AVG accumulates it.
constexpr std::int64_t kExactInDouble = std::int64_t{1} << 53;

// The three day series of the whole range from the per-day totals. Empty when a day counts an odd token sum or
// duration, or a duration sum AVG would not hold exactly: the grouped pass then answers, failures included.
Result<std::optional<ProjectChartData>> days_from_totals(store::Connection& db, std::string_view project_id) {
  auto stmt = VESK_TRY(db.prepare(
      "SELECT local_day, SUM(sessions), SUM(tokens), SUM(odd_tokens), SUM(duration_sum), SUM(duration_count),\n"
      "SUM(odd_durations)\nFROM session_project_day_totals\nWHERE project_id = ?1\nGROUP BY local_day\n"
      "ORDER BY local_day"));
  stmt.bind(1, project_id);
  ProjectChartData data;
  for (;;) {
    auto more = VESK_TRY(stmt.step());
    if (!more) return std::optional<ProjectChartData>(std::move(data));
    auto day = VESK_TRY(stmt.checked_text(0));
    std::int64_t v[6] = {};
    for (int i = 0; i < 6; ++i) {
      v[i] = VESK_TRY(stmt.checked_int64(i + 1));
    }
    const auto [sessions, tokens, odd_tokens, duration_sum, duration_count, odd_durations] =
        std::tuple(v[0], v[1], v[2], v[3], v[4], v[5]);
    if (odd_tokens != 0 || odd_durations != 0 || duration_sum >= kExactInDouble) {
      return std::optional<ProjectChartData>();
    }
    data.sessions_per_day.push_back({day, sessions});
    data.tokens_per_day.push_back({day, tokens});
    if (duration_count > 0) {
      data.average_duration_per_day.push_back(
          {std::move(day), static_cast<double>(duration_sum) / static_cast<double>(duration_count)});
    }
  }
}

}  // namespace

Result<std::optional<std::int64_t>> range_offset_ms(const std::optional<std::string>& range) {
  const std::string_view r = range ? std::string_view(*range) : std::string_view("30d");
  if (r == "7d") return std::optional<std::int64_t>(518'400'000);
  if (r == "30d") return std::optional<std::int64_t>(2'505'600'000);
  if (r == "90d") return std::optional<std::int64_t>(7'689'600'000);
  if (r == "all") return std::optional<std::int64_t>();
  return fail(AppError::store("invalid chart range", AppError::Code::InvalidArgument));
}

Result<ProjectChartData> load_project_chart_data(store::Connection& db, std::string_view project_id,
                                                 const std::optional<std::string>& range) {
  auto offset = VESK_TRY(range_offset_ms(range));
  auto window_start = VESK_TRY(window_start_for(db, project_id, offset));

  ProjectChartData data;
  std::optional<ProjectChartData> totals;
  if (!window_start) totals = VESK_TRY(days_from_totals(db, project_id));
  if (totals) {
    data = std::move(*totals);
  } else {
    auto take_day = [&](std::string date, const store::Statement& s) -> Result<void> {
      const auto count = VESK_TRY(s.checked_int64(1));
      const auto tokens = VESK_TRY(s.checked_int64(2));
      data.sessions_per_day.push_back({date, count});
      data.tokens_per_day.push_back({date, tokens});
      if (s.type(3) != store::Statement::Type::Null) {
        data.average_duration_per_day.push_back({std::move(date), VESK_TRY(s.checked_real(3))});
      }
      return {};
    };
    VESK_TRY(for_each_labelled_row(db, day_statement(window_start.has_value()), project_id, window_start, take_day));
  }

  const std::string week_sql =
      "SELECT strftime('%Y-W%W', completed_at / 1000, 'unixepoch', 'localtime'), COUNT(*)\n"
      "FROM phase_plans\nWHERE project_id = ?1\nAND completed_at IS NOT NULL\n"
      "AND (?2 IS NULL OR completed_at >= ?2)\nGROUP BY 1\nORDER BY 1";
  auto take_week = [&](std::string week, const store::Statement& s) -> Result<void> {
    data.milestone_velocity.push_back({std::move(week), VESK_TRY(s.checked_int64(1))});
    return {};
  };
  VESK_TRY(for_each_labelled_row(db, week_sql, project_id, window_start, take_week));
  return data;
}

}  // namespace vesk::queries::project_charts
