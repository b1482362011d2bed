// A moment of today: the local day's start comes from mktime, so days of 23 or 25 hours count right.
#include "support/today.h"

#include <algorithm>
#include <ctime>

namespace vesk::testing {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t local_midnight_ms(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // Lets mktime work out whether daylight saving applies at midnight, which may differ from the
  // moment passed in.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

std::int64_t utc_midnight_ms(std::int64_t ms) {
  return ms - ms % kDayMs;
}

std::string formatted(std::int64_t ms, bool local, const char* format) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  if (local) {
    localtime_r(&t, &parts);
  } else {
    gmtime_r(&t, &parts);
  }
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

}  // namespace

std::int64_t a_moment_of_the_day_ms(std::int64_t now_ms) {
  // Starting from the later midnight keeps the result in the same local and UTC day as now_ms. At
  // 10:00 UTC in a zone two hours ahead, local midnight is 22:00 UTC the day before, so the start
  // is 00:00 UTC and the result 05:00 UTC, 07:00 local.
  const std::int64_t start = std::max(local_midnight_ms(now_ms), utc_midnight_ms(now_ms));
  return start + (now_ms - start) / 2;
}

bool same_day(std::int64_t a_ms, std::int64_t b_ms) {
  // Both dates must match, since two moments can share a UTC date and still lie on either side of
  // local midnight.
  return utc_date(a_ms) == utc_date(b_ms) && local_date(a_ms) == local_date(b_ms);
}

std::string utc_date(std::int64_t ms) {
  return formatted(ms, false, "%Y-%m-%d");
}

std::string local_date(std::int64_t ms) {
  return formatted(ms, true, "%Y-%m-%d");
}

std::string rfc3339_utc(std::int64_t ms) {
  return formatted(ms, false, "%Y-%m-%dT%H:%M:%SZ");
}

}  // namespace vesk::testing
