// The watcher as the app runs it: bootstrap starts it on a fresh home, the page's scan stores a project that the
// running watcher then follows, and get_watcher_status answers with the roots in order.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/temp_dir.h"

namespace vesk::dispatch {
namespace {

using app::testing_support::boot;
using app::testing_support::DispatchHarness;
using app::testing_support::EventLog;
using app::testing_support::TempHome;

TEST(WatcherWiring, AProjectScannedAfterAFreshStartIsFollowed) {
  // First in, last out: the runtime's threads (the watcher's tasks among them) stop before the log goes.
  EventLog events;
  Runtime runtime{2, 4};
  TempHome temp;
  DispatchHarness harness{runtime};
  auto state = boot(runtime, temp, events.emitter());
  ASSERT_TRUE(state) << state.error().debug();
  harness.dispatcher().manage(std::move(*state));
  EXPECT_EQ(nlohmann::json::parse(harness.call("get_watcher_status")), nlohmann::json::parse(R"({"ok":{"roots":[]}})"));

  const auto planning = temp.home / "Documents/alpha/.planning";
  vesk::testing::make_tree(planning, {{"STATE.md", "# State\n\n## Current Position\n\nPhase: 1 of 2\n"}});
  auto scanned = nlohmann::json::parse(harness.call("scan_projects", {{"onEvent", {{"__veskChannel", 1u}}}}));
  ASSERT_TRUE(scanned.contains("ok")) << scanned;
  auto status = nlohmann::json::parse(harness.call("get_watcher_status"));
  ASSERT_EQ(status["ok"]["roots"].size(), 1u) << status;
  EXPECT_EQ(status["ok"]["roots"][0],
            (nlohmann::json{{"root", planning.string()}, {"mode", "native"}, {"retryEnabled", false}}));
  EXPECT_TRUE(events.wait_for_prefix("watcher:status-changed"));

  {
    std::lock_guard lock(events.mutex);
    events.lines.clear();
  }
  vesk::testing::write_file(planning / "STATE.md", "# State\n\n## Current Position\n\nPhase: 2 of 2\n");
  EXPECT_TRUE(events.wait_for_prefix("project:updated {\"id\":\"alpha-"));
}

}  // namespace
}  // namespace vesk::dispatch
