// BootStatus JSON: six keys in order, the migration count a plain integer.
#include "app_state/boot_status.h"

#include <gtest/gtest.h>

namespace vesk::app_state {
namespace {

// The struct is filled by position, so the two paths, two true flags, the count 7 and the closing
// false follow declaration order. Comparing the whole string pins key spelling, key order and the
// unquoted 7, where comparing parsed objects would miss the order.
TEST(BootStatusJson, KeysInOrder) {
  const BootStatus status{"/home/ada/.local/share/com.tolvane.vesk-dashboard",
                          "/home/ada/.local/share/com.tolvane.vesk-dashboard/cache.db",
                          true,
                          true,
                          7,
                          false};
  EXPECT_EQ(status.to_json(),
            R"({"appDataDir":"/home/ada/.local/share/com.tolvane.vesk-dashboard",)"
            R"("cachePath":"/home/ada/.local/share/com.tolvane.vesk-dashboard/cache.db","cacheReady":true,)"
            R"("walEnabled":true,"migrationsApplied":7,"settingsInitialized":false})");
}

}  // namespace
}  // namespace vesk::app_state
