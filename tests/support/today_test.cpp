// A moment of today lies in today's UTC day and in today's local day, at or before now, in zones far east and west
// of UTC and off the whole hour, where the two days overlap for only part of the time.
#include "support/today.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace vesk::testing {
namespace {

std::string day_of(std::int64_t ms, bool local) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  if (local) {
    localtime_r(&t, &parts);
  } else {
    gmtime_r(&t, &parts);
  }
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

TEST(Today, AMomentOfTodayIsTodayInUtcAndInTheLocalZone) {
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago", "Asia/Kathmandu", "America/St_Johns"}) {
    ScopedTimeZone tz(zone);
    const std::int64_t moment = a_moment_today_ms(std::chrono::seconds(5));
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LE(moment, now) << zone;
    EXPECT_EQ(day_of(moment, false), day_of(now, false)) << zone;
    EXPECT_EQ(day_of(moment, true), day_of(now, true)) << zone;
  }
  EXPECT_EQ(rfc3339_utc(1'797'553'800'999), "2026-12-18T00:30:00Z");
}

}  // namespace
}  // namespace vesk::testing
