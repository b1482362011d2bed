// Log timestamps to milliseconds since the Unix epoch. RFC 3339 texts are read by a small exact parser of our own:
// the logs write them in one shape only, and a date library would accept forms the logs never hold. A time outside
// the years 2000 to 9999 is a damaged value, read as no time at all: no agent log was written before 2000, and a
// date beyond 9999 can be neither stored as a calendar day nor shown by the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::sessions {

// The times a log line can give: 2000-01-01T00:00:00Z to 9999-12-31T23:59:59.999Z, both included.
inline constexpr std::int64_t kEarliestLogTimeMs = 946'684'800'000;
inline constexpr std::int64_t kLatestLogTimeMs = 253'402'300'799'999;

// The time when it lies within those bounds, else none.
std::optional<std::int64_t> log_time_in_range(std::int64_t ms);

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)" ("t" or a space for "T", "z" for "Z"), calendar-checked (second 60 is
// a leap second). Digits below the millisecond are dropped. Anything else, and a time out of range, is none.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// An integer time: above 10,000,000,000 it is already milliseconds; otherwise seconds, times 1000 (none when the
// product does not fit, or the time is out of range).
std::optional<std::int64_t> timestamp_from_integer(std::int64_t value);

// A JSON number token that is an integer in the signed 64-bit range ("-?(0|[1-9][0-9]*)"); fractions, exponents
// and larger magnitudes are none.
std::optional<std::int64_t> parse_json_integer(std::string_view token);

// Additions of token counts and times saturate at the 64-bit limits instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace vesk::sessions
