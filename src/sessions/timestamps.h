// Log timestamps to milliseconds since the Unix epoch. RFC 3339 texts are read by a small exact parser of our own:
// the logs write them in one shape only, and a date library would accept forms the logs never hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::sessions {

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)" ("t" or a space for "T", "z" for "Z"), calendar-checked (second 60 is
// a leap second). Digits below the millisecond are dropped. Anything else is none.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// An integer time: above 10,000,000,000 it is already milliseconds; otherwise seconds, times 1000 (none when the
// product does not fit).
std::optional<std::int64_t> timestamp_from_integer(std::int64_t value);

// A JSON number token that is an integer in the signed 64-bit range ("-?(0|[1-9][0-9]*)"); fractions, exponents
// and larger magnitudes are none.
std::optional<std::int64_t> parse_json_integer(std::string_view token);

// Additions of token counts and times saturate at the 64-bit limits instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace vesk::sessions
