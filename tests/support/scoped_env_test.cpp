// The scoped environment helper: what it sets holds inside the scope, and the old value or its absence is back
// afterwards, also when a fatal assertion left the scope early.
#include "support/scoped_env.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace vesk::testing {
namespace {

constexpr const char* kName = "VESK_SCOPED_ENV_TEST";

std::optional<std::string> current() {
  const char* value = std::getenv(kName);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void put(const char* value) {
  if (value) {
    ::setenv(kName, value, 1);
  } else {
    ::unsetenv(kName);
  }
}

std::optional<std::string> text(const char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ScopedEnv, SetsOrUnsetsForTheScopeAndBringsBackTheOldValueOrItsAbsence) {
  struct Case {
    const char* before;  // nullptr: unset
    const char* inside;
  };
  for (auto c : {Case{nullptr, "new"}, Case{"old", "new"}, Case{"old", nullptr}, Case{nullptr, nullptr},
                 Case{"", "new"}, Case{"old", ""}}) {
    put(c.before);
    {
      ScopedEnv env(kName, c.inside);
      EXPECT_EQ(current(), text(c.inside)) << "inside, before = " << (c.before ? c.before : "(unset)");
    }
    EXPECT_EQ(current(), text(c.before)) << "after, inside = " << (c.inside ? c.inside : "(unset)");
  }
  ::unsetenv(kName);
}

TEST(ScopedEnv, ChangesWithinTheScopeStillEndWithTheValueFromBefore) {
  put("before");
  {
    ScopedEnv env(kName, "first");
    env.set(nullptr);
    EXPECT_EQ(current(), std::nullopt);
    env.set("second");
    EXPECT_EQ(current(), std::optional<std::string>("second"));
    env.restore();
    EXPECT_EQ(current(), std::optional<std::string>("before"));
    env.set("third");
  }
  EXPECT_EQ(current(), std::optional<std::string>("before"));
  ::unsetenv(kName);
}

void fail_inside_scope() {
  ScopedEnv env(kName, "during");
  ASSERT_EQ(current(), std::optional<std::string>("during"));
  FAIL() << "an assertion ends the test here";
}

TEST(ScopedEnv, AFatalAssertionInsideTheScopeStillRestores) {
  put("kept");
  EXPECT_FATAL_FAILURE(fail_inside_scope(), "an assertion ends the test here");
  EXPECT_EQ(current(), std::optional<std::string>("kept"));
  ::unsetenv(kName);
}

int local_hour_of_epoch() {
  const std::time_t epoch = 0;
  std::tm parts{};
  ::localtime_r(&epoch, &parts);
  return parts.tm_hour * 60 + parts.tm_min;
}

// The C library reads TZ again at every change and at the end: 1970-01-01T00:00Z is 05:30 in Kolkata, 01:00 in
// Berlin, and midnight again once the test's own zone is back.
TEST(ScopedTimeZone, TheProcessFollowsTheZoneAndReturnsToTheOldOne) {
  ScopedEnv outer("TZ", "UTC");
  ::tzset();
  ASSERT_EQ(local_hour_of_epoch(), 0);
  {
    ScopedTimeZone zone("Asia/Kolkata");
    EXPECT_EQ(local_hour_of_epoch(), 5 * 60 + 30);
    zone.set("Europe/Berlin");
    EXPECT_EQ(local_hour_of_epoch(), 60);
  }
  ASSERT_NE(std::getenv("TZ"), nullptr);
  EXPECT_EQ(std::string(std::getenv("TZ")), "UTC");
  EXPECT_EQ(local_hour_of_epoch(), 0);
  outer.restore();
  ::tzset();
}

}  // namespace
}  // namespace vesk::testing
