// A moment of today, for tests that expect a session among today's figures at any hour of the day. "Today" is the
// current UTC day for the portfolio's figures and the local day for the heatmap and the charts, so the moment lies
// in both: between the later of the two days' starts and the clock's reading the test passes in (never after it,
// never the day before, also just after midnight). The day can still turn before the figures are read: such a test
// reads the clock again afterwards and, where `same_day` says it turned, accepts the figures of either day.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::testing {

// Milliseconds since the Unix epoch of a moment of the UTC day and of the local day that hold `now_ms`, at or
// before it.
std::int64_t a_moment_of_the_day_ms(std::int64_t now_ms);

// Whether two moments fall on one UTC day and on one local day.
bool same_day(std::int64_t a_ms, std::int64_t b_ms);

// The UTC and the local calendar date of `ms` as year-month-day ("2026-12-18").
std::string utc_date(std::int64_t ms);
std::string local_date(std::int64_t ms);

// `ms` as an RFC 3339 time in UTC with a "Z", the form the agents' logs use.
std::string rfc3339_utc(std::int64_t ms);

}  // namespace vesk::testing
