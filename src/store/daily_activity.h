// Per-day activity totals, derived from `sessions`: a rebuild recomputes a window of local calendar days ending on
// the local date of a given time, replacing whatever the window held. "Local" is SQLite's 'localtime', which
// follows the process time zone (TZ) at the time of the rebuild.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "store/connection.h"

namespace vesk::store::daily_activity {

// Recomputes the `days` (clamped to 1..365) local days ending on the local date of `end_millis`, in whatever
// transaction state the caller left the connection. Each day with sessions gets one row: session count, token
// total, the project with the most sessions (ties to the smaller id; NULL when none is matched), and
// updated_at = end_millis / 1000.
Result<void> rebuild_daily_activity(Connection& db, std::int64_t days, std::int64_t end_millis);

// The same inside its own "BEGIN DEFERRED" transaction; on failure the table is as it was.
Result<void> rebuild_daily_activity_in_transaction(Connection& db, std::int64_t days, std::int64_t end_millis);

// Reads a date key "YYYY-MM-DD" (as SQLite's date() writes it). Store errors: "missing month", "missing day",
// "invalid date key", the integer reader's texts ("cannot parse integer from empty string", "invalid digit found
// in string", "number too large to fit in target type", "number too small to fit in target type"), and
// "month was not in range" / "year was not in range" / "day was not in range".
Result<std::chrono::year_month_day> parse_date_key(std::string_view text);

// The date key of a calendar date: four-digit year, two-digit month and day.
std::string format_date_key(std::chrono::year_month_day date);

}  // namespace vesk::store::daily_activity
