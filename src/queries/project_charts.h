// The project view's four chart series: sessions, tokens and average duration per local day, and plans completed
// per week. A range keyword bounds all four to a window that ends at the project's newest session start (not at
// the current time), so a project idle for months still shows a full window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "queries/records.h"
#include "store/connection.h"

namespace vesk::queries::project_charts {

// "7d", "30d", "90d" → the window's length before the anchor in ms; "all" → none. Other texts: Store
// "invalid chart range". Absent means "30d".
Result<std::optional<std::int64_t>> range_offset_ms(const std::optional<std::string>& range);

// The project id is not looked up: an unknown id gives four empty series. Labels SQLite's date functions cannot
// compute (a start or completion time outside the calendar they accept) are left out of every series.
Result<ProjectChartData> load_project_chart_data(store::Connection& db, std::string_view project_id,
                                                 const std::optional<std::string>& range);

}  // namespace vesk::queries::project_charts
