// Exact RFC 3339 reading, the integer-time rule and the range both keep to.
#include "sessions/timestamps.h"

#include <limits>

namespace vesk::sessions {

namespace {

// Turns timestamp texts and integers from logs into milliseconds since the epoch, giving none for
// a value it cannot accept. parse_rfc3339_ms reads fields at fixed positions, checks them against
// the calendar and converts the date to a day count; it and timestamp_from_integer both finish in
// log_time_in_range, so they share the same bounds. The JSON integer reader and the saturating
// arithmetic stand apart, and nothing here keeps state between calls.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
  // `m` must be 1 to 12, since it indexes the table; the parser tests the month first in the same
  // condition.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted to round down: January of year 0
  // becomes y = -1, era -1, yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 =
  // 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> log_time_in_range(std::int64_t ms) {
  if (ms < kEarliestLogTimeMs || ms > kLatestLogTimeMs) return std::nullopt;
  return ms;
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test must come before the indexed reads: 19 characters of date and time plus at
  // least one of zone make t[4] to t[19] valid.
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day))
    return std::nullopt;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  if (!digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;

  std::size_t pos = 19;
  std::int64_t millis = 0;
  if (t[pos] == '.') {
    ++pos;
    const std::size_t first = pos;
    int scale = 100;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      // The scale runs 100, 10, 1, then stays 0, so ".5" gives 500, ".1239" gives 123, and further
      // digits add nothing.
      millis += (t[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == first) return std::nullopt;
  }
  if (pos >= t.size()) return std::nullopt;
  std::int64_t offset_seconds = 0;
  if (t[pos] == 'Z' || t[pos] == 'z') {
    ++pos;
  } else if (t[pos] == '+' || t[pos] == '-') {
    int oh = 0, om = 0;
    if (!digits(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' || !digits(t, pos + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    // Local time is ahead of UTC for "+", so the offset is subtracted below: 12:00+02:00 becomes
    // 10:00Z.
    offset_seconds = (oh * 3600 + om * 60) * (t[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;

  const std::int64_t seconds =
      days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
  // The range applies to the UTC time, so 2000-01-01T00:00:00+01:00, an hour before the lower
  // bound, is none.
  return log_time_in_range(seconds * 1000 + millis);
}

std::optional<std::int64_t> timestamp_from_integer(std::int64_t value) {
  // 1,700,000,000 is taken as seconds. 10,000,000,001 is taken as milliseconds, which falls in
  // 1970 and is therefore none.
  if (value > 10'000'000'000) return log_time_in_range(value);
  std::int64_t out = 0;
  if (__builtin_mul_overflow(value, std::int64_t{1000}, &out)) return std::nullopt;
  return log_time_in_range(out);
}

std::optional<std::int64_t> parse_json_integer(std::string_view token) {
  if (token.empty()) return std::nullopt;
  const bool negative = token[0] == '-';
  std::size_t pos = negative ? 1 : 0;
  if (pos >= token.size()) return std::nullopt;
  // A leading zero is allowed only as the whole number: "0" and "-0" give 0, "01" gives none.
  if (token[pos] == '0' && pos + 1 != token.size()) return std::nullopt;
  // Accumulate negatively so that the minimum value fits.
  std::int64_t value = 0;
  for (; pos < token.size(); ++pos) {
    const char c = token[pos];
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, std::int64_t{10}, &value) ||
        __builtin_sub_overflow(value, std::int64_t{c - '0'}, &value))
      return std::nullopt;
  }
  if (negative) return value;
  // 9223372036854775808 without a sign accumulates to the minimum, which has no positive
  // counterpart in 64 bits.
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // An addition overflows only when both operands have the same sign, so the sign of `b` tells
  // which limit was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  // Subtracting a negative number can only overflow upwards, hence the reversed test compared with
  // saturating_add.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace vesk::sessions
