// The portfolio heatmap: one entry per local calendar day over a run of days that ends on the latest day
// `daily_activity` holds (today's local date when it holds none), days without a row filled with zeros. It only
// reads the table the daily-activity rebuild keeps; the bound on the answer is the run's length, not the table.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/json_fields.h"
#include "store/connection.h"

namespace vesk::queries::heatmap {

inline constexpr std::int64_t kDefaultHeatmapDays = 90;

struct HeatmapDay {
  std::string date;  // year-month-day
  std::int64_t session_count = 0;
  std::int64_t token_total = 0;
  std::optional<std::string> top_project_id;
  std::optional<std::string> top_project_name;  // none also when no `projects` row has the id

  friend bool operator==(const HeatmapDay&, const HeatmapDay&) = default;
};
constexpr auto json_table(json::Of<HeatmapDay>) {
  return json::record<HeatmapDay>(
      "HeatmapDay", json::field("date", &HeatmapDay::date), json::field("sessionCount", &HeatmapDay::session_count),
      json::field("tokenTotal", &HeatmapDay::token_total), json::field("topProjectId", &HeatmapDay::top_project_id),
      json::field("topProjectName", &HeatmapDay::top_project_name));
}

std::string to_json(const std::vector<HeatmapDay>& days);

// Columns 0..4 of the range query: date, session_count, token_total (integers), top_project_id, project name.
Result<HeatmapDay> map_heatmap_row(const store::Statement& row);

// `days` clamped to 1..365; oldest day first. Errors: Store (SQLite's message, or parse_date_key's message for a
// malformed latest date).
Result<std::vector<HeatmapDay>> load_activity_heatmap(store::Connection& db, std::int64_t days);

// Today's date in the process's time zone; the UTC date (with one line on standard error) when the local time
// cannot be determined.
std::chrono::year_month_day local_today();

}  // namespace vesk::queries::heatmap
