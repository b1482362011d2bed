// A moment of the day lies in the UTC day and in the local day of the clock's reading, at or before it, in zones
// far east and west of UTC and off the whole hour, where the two days overlap for only part of the time, just after
// and just before either midnight, and on days of 23 and 25 hours.
#include "support/today.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace vesk::testing {
namespace {

TEST(Today, AMomentOfTheDayIsOnTheUtcDayAndTheLocalDayOfTheReading) {
  struct Case {
    const char* zone;
    std::int64_t now_ms;
    const char* what;
  };
  const Case cases[] = {
      {"UTC", 1'797'552'000'250, "just after midnight"},
      {"UTC", 1'797'638'399'999, "just before midnight"},
      {"Pacific/Kiritimati", 1'797'501'600'001, "just after local midnight (10:00 UTC)"},
      {"Pacific/Kiritimati", 1'797'551'999'999, "just before UTC midnight (13:59 local)"},
      {"Pacific/Kiritimati", 1'797'552'000'000, "at UTC midnight (14:00 local)"},
      {"Pacific/Pago_Pago", 1'797'552'000'000, "at UTC midnight (13:00 local)"},
      {"Pacific/Pago_Pago", 1'797'591'599'000, "just before local midnight"},
      {"Asia/Kathmandu", 1'797'552'000'000, "at UTC midnight (05:45 local)"},
      {"America/St_Johns", 1'773'023'399'000, "the last second of a day of 23 hours"},
      {"Europe/Berlin", 1'792'967'400'000, "late in a day of 25 hours"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone tz(c.zone);
    const std::int64_t moment = a_moment_of_the_day_ms(c.now_ms);
    EXPECT_LE(moment, c.now_ms) << c.zone << ", " << c.what;
    EXPECT_EQ(utc_date(moment), utc_date(c.now_ms)) << c.zone << ", " << c.what;
    EXPECT_EQ(local_date(moment), local_date(c.now_ms)) << c.zone << ", " << c.what;
    EXPECT_TRUE(same_day(moment, c.now_ms)) << c.zone << ", " << c.what;
  }
}

TEST(Today, DatesOfAMomentAndOneDay) {
  ScopedTimeZone tz("Pacific/Kiritimati");
  EXPECT_EQ(utc_date(1'797'553'800'999), "2026-12-18");
  EXPECT_EQ(local_date(1'797'553'800'999), "2026-12-18");  // 14:30 local
  EXPECT_EQ(local_date(1'797'501'599'999), "2026-12-17");  // 23:59:59 local
  EXPECT_EQ(rfc3339_utc(1'797'553'800'999), "2026-12-18T00:30:00Z");
  EXPECT_TRUE(same_day(1'797'553'800'999, 1'797'553'801'999));
  // One UTC day, two local days.
  EXPECT_FALSE(same_day(1'797'501'599'999, 1'797'501'600'000));
  tz.set("Pacific/Pago_Pago");
  EXPECT_EQ(local_date(1'797'553'800'999), "2026-12-17");
  // Two UTC days, one local day.
  EXPECT_FALSE(same_day(1'797'551'999'999, 1'797'552'000'000));
}

}  // namespace
}  // namespace vesk::testing
