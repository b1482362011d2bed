// Heatmap read: the latest stored day, one indexed range read, then one pass over the run of days.
#include "queries/heatmap.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "store/daily_activity.h"

namespace vesk::queries::heatmap {

namespace {

// BETWEEN takes in both end days. The keys are compared as text, so the range holds only as long
// as text order and calendar order of the date keys agree. No ORDER BY is needed because
// load_activity_heatmap looks the rows up by date, and the LEFT JOIN keeps a day whose top project
// has no `projects` row.
constexpr std::string_view kRangeSql =
    "SELECT daily_activity.date,\n"
    "daily_activity.session_count,\n"
    "daily_activity.token_total,\n"
    "daily_activity.top_project_id,\n"
    "projects.name\n"
    "FROM daily_activity\n"
    "LEFT JOIN projects ON projects.id = daily_activity.top_project_id\n"
    "WHERE daily_activity.date BETWEEN ?1 AND ?2";

Result<std::chrono::year_month_day> end_day(store::Connection& db) {
  auto stmt = VESK_TRY(db.prepare("SELECT MAX(date) FROM daily_activity"));
  // An aggregate without GROUP BY yields one row even over an empty table, with NULL as the
  // maximum. The empty table is therefore the `!latest` case below, and no row at all is an error.
  if (!VESK_TRY(stmt.step())) return fail(AppError::store("Query returned no rows"));
  const auto latest = VESK_TRY(stmt.checked_optional_text(0));
  if (!latest) return local_today();
  return store::daily_activity::parse_date_key(*latest);
}

}  // namespace

std::string to_json(const std::vector<HeatmapDay>& days) {
  return json::to_text(days);
}

Result<HeatmapDay> map_heatmap_row(const store::Statement& row) {
  HeatmapDay day;
  day.date = VESK_TRY(row.checked_text(0));
  day.session_count = VESK_TRY(row.checked_int64(1));
  day.token_total = VESK_TRY(row.checked_int64(2));
  day.top_project_id = VESK_TRY(row.checked_optional_text(3));
  day.top_project_name = VESK_TRY(row.checked_optional_text(4));
  return day;
}

std::chrono::year_month_day local_today() {
  using namespace std::chrono;
  const std::time_t now = system_clock::to_time_t(system_clock::now());
  std::tm local{};
  // Cleared first so that the value read after a failure comes from localtime_r and not from an
  // earlier call; 0 then selects the fixed text.
  errno = 0;
  if (localtime_r(&now, &local) != nullptr) {
    // tm_year counts from 1900 and tm_mon from 0: 124, 1 and 29 give 2024-02-29.
    return year_month_day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                          day{static_cast<unsigned>(local.tm_mday)}};
  }
  const int err = errno;
  std::fprintf(stderr, "local date lookup failed, falling back to UTC date: %s\n",
               err != 0 ? std::strerror(err) : "the local time offset could not be determined");
  return year_month_day{floor<days>(system_clock::now())};
}

Result<std::vector<HeatmapDay>> load_activity_heatmap(store::Connection& db, std::int64_t days) {
  using namespace std::chrono;
  const std::int64_t n = std::clamp<std::int64_t>(days, 1, 365);
  const year_month_day end = VESK_TRY(end_day(db));
  const sys_days last{end};
  // Both ends belong to the run, hence n - 1: 90 days ending on 2024-03-30 start on 2024-01-01,
  // and n = 1 makes first equal to last.
  const sys_days first = last - std::chrono::days{n - 1};
  const std::string start_key = store::daily_activity::format_date_key(year_month_day{first});
  const std::string end_key = store::daily_activity::format_date_key(end);

  auto stmt = VESK_TRY(db.prepare(kRangeSql));
  stmt.bind(1, start_key).bind(2, end_key);
  std::map<std::string, HeatmapDay> by_date;
  while (VESK_TRY(stmt.step())) {
    HeatmapDay day = VESK_TRY(map_heatmap_row(stmt));
    std::string key = day.date;
    by_date.insert_or_assign(std::move(key), std::move(day));
  }

  std::vector<HeatmapDay> out;
  out.reserve(static_cast<std::size_t>(n));
  // Stepping in sys_days crosses month ends and leap days correctly, and gives exactly n entries
  // whatever the table holds. A stored row appears only if its date text equals the key formatted
  // here.
  for (sys_days d = first; d <= last; d += std::chrono::days{1}) {
    std::string key = store::daily_activity::format_date_key(year_month_day{d});
    if (auto it = by_date.find(key); it != by_date.end()) {
      out.push_back(std::move(it->second));
      by_date.erase(it);
    } else {
      // `key` is still intact here, since find only read it; the day gets zero counts and no top
      // project.
      out.push_back(HeatmapDay{std::move(key), 0, 0, std::nullopt, std::nullopt});
    }
  }
  return out;
}

}  // namespace vesk::queries::heatmap
