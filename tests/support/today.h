// A moment of today, for tests that expect a session among today's figures at any hour of the day. "Today" is the
// current UTC day for the portfolio's figures and the local day for the heatmap and the charts, so the moment lies
// in both: between the later of the two days' starts and now (never in the future, never yesterday, also just after
// midnight). Within the last `margin` before either day ends the helper first waits for the next one, so the day
// cannot change between writing the session and reading the figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vesk::testing {

// Returns at once, or after the next UTC or local midnight when that is less than `margin` away.
void wait_out_midnight(std::chrono::seconds margin);

// Milliseconds since the Unix epoch of a moment of the current UTC day and the current local day, at or before now.
std::int64_t a_moment_today_ms(std::chrono::seconds margin = std::chrono::seconds(60));

// `ms` as an RFC 3339 time in UTC with a "Z", the form the agents' logs use.
std::string rfc3339_utc(std::int64_t ms);

}  // namespace vesk::testing
