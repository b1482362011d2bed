// The local calendar fields stored on each session (day, hour, weekday of its start) and the record of the time
// zone they were computed in. SQLite computes them ('localtime'), never C++, so they match what the grouped
// statements computed on the fly before they were stored; start-up re-derives them when the zone changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "store/connection.h"

namespace vesk::store::local_time {

// "date(<start> / 1000, 'unixepoch', 'localtime'), CAST(strftime('%H', …) AS INTEGER), CAST(strftime('%w', …) AS
// INTEGER)": the values of local_day, local_hour and local_wday for a start in ms given by `start` (a column or a
// parameter such as "?7"; a fixed piece of statement text, never outside input). NULL for a NULL start and for a
// start SQLite cannot place on its calendar.
std::string fields_of(std::string_view start);

// "local_day = …, local_hour = …, local_wday = …" for an UPDATE, from the row's own started_at.
std::string assignments_from_started_at();

// The zone as this process sees it: its name (TZ, else the target of /etc/localtime) and a digest of the UTC
// offsets SQLite's 'localtime' gives at weekly instants from 1970 to 2100, so a changed rule of the same name
// counts as a change too.
Result<std::string> current_zone(Connection& db);

// Re-derives the three fields of every session in one statement and records `zone`. The caller holds the
// transaction.
Result<void> rederive(Connection& db, std::string_view zone, std::int64_t now_seconds);

// Compares the recorded zone with the current one and re-derives when they differ (or none is recorded), in one
// write transaction. Returns whether it re-derived.
Result<bool> refresh_if_zone_changed(Connection& db, std::int64_t now_seconds);

}  // namespace vesk::store::local_time
