// A moment of today: the local day's bounds come from mktime, so days of 23 or 25 hours count right.
#include "support/today.h"

#include <algorithm>
#include <ctime>
#include <thread>

namespace vesk::testing {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The local midnight that begins the day `days` after the one holding `ms`, in milliseconds.
std::int64_t local_midnight_ms(std::int64_t ms, int days) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_mday += days;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

std::int64_t utc_midnight_ms(std::int64_t ms) {
  return ms - ms % kDayMs;
}

}  // namespace

void wait_out_midnight(std::chrono::seconds margin) {
  const std::int64_t now = now_ms();
  const std::int64_t next_day = std::min(local_midnight_ms(now, 1), utc_midnight_ms(now) + kDayMs);
  if (next_day - now < std::chrono::duration_cast<std::chrono::milliseconds>(margin).count())
    std::this_thread::sleep_for(std::chrono::milliseconds(next_day - now + 1000));
}

std::int64_t a_moment_today_ms(std::chrono::seconds margin) {
  wait_out_midnight(margin);
  const std::int64_t now = now_ms();
  const std::int64_t start = std::max(local_midnight_ms(now, 0), utc_midnight_ms(now));
  return start + (now - start) / 2;
}

std::string rfc3339_utc(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace vesk::testing
