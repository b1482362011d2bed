// Scans and cache rebuilds take turns: a rebuild asked for while a scan runs waits for the scan to end, then runs
// in full with its own messages and summary; both succeed and the cache is what the rebuild alone leaves. The
// overlap is exact, not timed: the scan is held at its first project until the rebuild has either started (the
// calls overlap) or reported that it waits its turn.
#include "commands/scan_runs.h"

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/scan_fixture.h"

namespace vesk::commands::scan {
namespace {

namespace fs = std::filesystem;
using scan_testing::ScanEnv;
using vesk::testing::make_tree;

constexpr std::string_view kRoadmap = "# Roadmap\n\n- [ ] **Phase 1: Setup** - scaffolding\n";
constexpr std::string_view kPlan =
    "---\nphase: 01-setup\nplan: 01\n---\n# Plan\n\n- [x] write the tests\n- [ ] make them pass\n";

// The messages of both calls in the order they were sent, each prefixed with its call's name.
struct Timeline {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> entries;
  bool rebuild_waits = false;

  ProgressSink sink(std::string name, std::function<void(const std::string&)> before = nullptr) {
    return [this, name, before](std::string message) -> Result<void> {
      const auto start = message.find("\"event\":\"") + 9;
      const std::string tag = message.substr(start, message.find('"', start) - start);
      if (before) before(tag);
      {
        std::lock_guard lock(mutex);
        entries.push_back(name + ":" + tag);
      }
      cv.notify_all();
      return {};
    };
  }
  bool any_from(const std::string& name) {
    for (const auto& e : entries)
      if (e.rfind(name + ":", 0) == 0) return true;
    return false;
  }
};

TEST(ScanRuns, RebuildAskedForDuringAScanWaitsForItAndBothSucceed) {
  ScanEnv env;
  for (const char* name : {"alpha", "beta", "gamma"}) {
    make_tree(env.home() / "work" / name / ".planning",
              {{"ROADMAP.md", kRoadmap}, {"phases/01-setup/01-01-PLAN.md", kPlan}, {"config.json", "{broken"}});
  }
  env.set_scan_roots({"~/work"});
  ScanRuns runs(env.runtime().executor());
  app_state::CacheTurns turns;
  Timeline timeline;
  runs.on_wait([&] {
    {
      std::lock_guard lock(timeline.mutex);
      timeline.rebuild_waits = true;
    }
    timeline.cv.notify_all();
  });

  std::future<Result<ScanSummary>> rebuilt;
  bool started = false;
  // At the scan's first project the rebuild is asked for; the scan goes on once the rebuild either sent a message
  // (it runs alongside) or waits for its turn.
  auto hold_at_first_project = [&](const std::string& tag) {
    if (tag != "projectFound" || started) return;
    started = true;
    rebuilt =
        asio::co_spawn(env.runtime().executor(),
                       runs.rebuild_cache(env.pool(), env.home(), timeline.sink("rebuild"), turns), asio::use_future);
    std::unique_lock lock(timeline.mutex);
    timeline.cv.wait(lock, [&] { return timeline.rebuild_waits || timeline.any_from("rebuild"); });
  };
  auto scanned = env.run(runs.scan_projects(env.pool(), env.home(), timeline.sink("scan", hold_at_first_project)));
  ASSERT_TRUE(rebuilt.valid());
  auto rebuild = rebuilt.get();

  ASSERT_TRUE(scanned) << scanned.error().debug();
  ASSERT_TRUE(rebuild) << rebuild.error().debug();
  EXPECT_EQ(*scanned, (ScanSummary{3, 0, 3}));
  EXPECT_EQ(*rebuild, (ScanSummary{3, 0, 3}));
  EXPECT_TRUE(timeline.rebuild_waits);
  // Every message of the scan, through `finished`, comes before the rebuild's first.
  std::vector<std::string> expected;
  for (const char* who : {"scan", "rebuild"}) {
    expected.push_back(std::string(who) + ":started");
    expected.push_back(std::string(who) + ":rootStarted");
    for (int i = 0; i < 3; ++i) {
      expected.push_back(std::string(who) + ":projectFound");
      expected.push_back(std::string(who) + ":projectParseError");
    }
    expected.push_back(std::string(who) + ":finished");
  }
  EXPECT_EQ(timeline.entries, expected);

  // What the rebuild alone leaves: three projects with their plans and items, and its own scan-log rows only.
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 3);
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM phase_plans"), 3);
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM plan_items"), 6);
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM scan_log"), 3);
}

TEST(ScanRuns, CallsQueuedBehindARunGoInTheOrderTheyCame) {
  ScanEnv env;
  make_tree(env.home() / "work" / "alpha" / ".planning", {{"ROADMAP.md", kRoadmap}});
  env.set_scan_roots({"~/work"});
  ScanRuns runs(env.runtime().executor());
  Timeline timeline;
  int waits = 0;
  runs.on_wait([&] {
    {
      std::lock_guard lock(timeline.mutex);
      ++waits;
    }
    timeline.cv.notify_all();
  });

  std::vector<std::future<Result<ScanSummary>>> queued;
  bool started = false;
  // Each queued call is asked for once the one before it waits (or, were calls not queued, has started).
  auto queue_two = [&](const std::string& tag) {
    if (tag != "started" || started) return;
    started = true;
    for (const char* name : {"second", "third"}) {
      queued.push_back(asio::co_spawn(
          env.runtime().executor(), runs.scan_projects(env.pool(), env.home(), timeline.sink(name)), asio::use_future));
      std::unique_lock lock(timeline.mutex);
      const int before = static_cast<int>(queued.size());
      timeline.cv.wait(lock, [&] { return waits >= before || timeline.any_from(name); });
    }
  };
  auto first = env.run(runs.scan_projects(env.pool(), env.home(), timeline.sink("first", queue_two)));
  ASSERT_TRUE(first);
  for (auto& q : queued) ASSERT_TRUE(q.get());
  std::vector<std::string> order;
  for (const auto& e : timeline.entries)
    if (e.ends_with(":started")) order.push_back(e.substr(0, e.find(':')));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(timeline.entries.back(), "third:finished");
}

}  // namespace
}  // namespace vesk::commands::scan
