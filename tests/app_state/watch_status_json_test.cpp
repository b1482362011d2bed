// Watch status JSON: native roots carry three keys, polling roots all seven, in table order.
#include "app_state/watch_status.h"

#include <gtest/gtest.h>

namespace vesk::app_state {
namespace {

// The native root leaves its four middle fields empty, and their keys vanish from the JSON instead
// of appearing as null; retryEnabled is written even when false.
TEST(WatchStatusJson, NativeAndPollingRoots) {
  const WatchRootStatus native{"/home/ada/Documents", WatchMode::Native, {}, {}, {}, {}, false};
  const WatchRootStatus polling{
      "/mnt/share",
      WatchMode::Polling,
      WatchReasonCategory::WatchLimit,
      "System watch limit reached",
      "Increase system watch/file descriptor limits or consult your OS docs, then restart the app.",
      60,
      false};
  EXPECT_EQ(native.to_json(), R"({"root":"/home/ada/Documents","mode":"native","retryEnabled":false})");
  EXPECT_EQ(polling.to_json(),
            R"({"root":"/mnt/share","mode":"polling","reasonCategory":"watchLimit",)"
            R"("reason":"System watch limit reached","fixHint":"Increase system watch/file descriptor limits or )"
            R"(consult your OS docs, then restart the app.","pollingIntervalSeconds":60,"retryEnabled":false})");
  // Both roots' own JSON is pinned above, so this adds only the wrapper: the roots key, the comma
  // and the order given.
  EXPECT_EQ((WatcherStatus{{native, polling}}.to_json()),
            "{\"roots\":[" + native.to_json() + "," + polling.to_json() + "]}");
  // With no roots the key stays and holds an empty array.
  EXPECT_EQ(WatcherStatus{}.to_json(), R"({"roots":[]})");
}

// These spellings end up in the JSON, so renaming one changes the output: WatchLimit, for example,
// is written as watchLimit.
TEST(WatchStatusJson, CategoryAndModeTexts) {
  EXPECT_EQ(reason_category_text(WatchReasonCategory::Permission), "permission");
  EXPECT_EQ(reason_category_text(WatchReasonCategory::WatchLimit), "watchLimit");
  EXPECT_EQ(reason_category_text(WatchReasonCategory::Filesystem), "filesystem");
  EXPECT_EQ(reason_category_text(WatchReasonCategory::Unknown), "unknown");
  EXPECT_EQ(watch_mode_text(WatchMode::Polling), "polling");
}

}  // namespace
}  // namespace vesk::app_state
