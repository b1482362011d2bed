// The polling task with a short period: the first pass at once, missed passes back to back after an overrun,
// discovery storing a new project once (the known-set key is the planning path the scanner stores), and polled
// roots refreshed on every pass.
#include "watcher/polling.h"

#include <thread>

#include <gtest/gtest.h>

#include "watcher/watcher_fixture.h"

namespace vesk::watcher {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

std::string updated(const std::string& id) {
  return "project:updated {\"id\":\"" + id + "\"}";
}

struct PassLog {
  std::mutex mutex;
  std::vector<Clock::time_point> starts;
  std::size_t size() {
    std::lock_guard lock(mutex);
    return starts.size();
  }
};

service::StartOptions polling_every(std::chrono::milliseconds period, PassLog& log,
                                    std::chrono::milliseconds first_pass_extra = 0ms) {
  service::StartOptions options;
  options.factory = fake_factory(std::make_shared<FakeControl>());
  options.polling.period = period;
  options.polling.on_pass = [&log, first_pass_extra](std::uint64_t pass) {
    {
      std::lock_guard lock(log.mutex);
      log.starts.push_back(Clock::now());
    }
    if (pass == 0) std::this_thread::sleep_for(first_pass_extra);
  };
  return options;
}

TEST(Polling, FirstPassRunsAtOnceNotAPeriodLater) {
  // A period of an hour: any pass seen within the wait is the first one, run without waiting for the period.
  WatcherEnv env;
  PassLog log;
  ASSERT_TRUE(env.start(polling_every(1h, log)));
  for (int i = 0; i < 500 && log.size() < 1; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(log.size(), 1u) << "first pass at once";
}

TEST(Polling, MissedPassesRunBackToBackThenKeepTheSchedule) {
  WatcherEnv env;
  PassLog log;
  // Period 300 ms; the first pass takes 1 s, so the passes due at 300, 600 and 900 ms are all overdue. The margins
  // are wide so that a loaded machine (sanitizers, parallel tests) cannot turn a late wake-up into a failure.
  ASSERT_TRUE(env.start(polling_every(300ms, log, 1000ms)));
  for (int i = 0; i < 400 && log.size() < 6; ++i) std::this_thread::sleep_for(20ms);
  std::lock_guard lock(log.mutex);
  ASSERT_GE(log.starts.size(), 6u);
  EXPECT_GE(log.starts[1] - log.starts[0], 1000ms);
  EXPECT_LT(log.starts[3] - log.starts[1], 450ms) << "missed passes run back to back, not a period apart";
  // Caught up: the next passes keep to the schedule of the start (1,200 and 1,500 ms).
  EXPECT_GE(log.starts[4] - log.starts[0], 1195ms);
  EXPECT_GE(log.starts[5] - log.starts[0], 1495ms);
}

TEST(Polling, ANewProjectIsStoredOnceAndThenWatched) {
  WatcherEnv env;
  PassLog log;
  ASSERT_TRUE(env.start(polling_every(50ms, log)));
  const auto planning = env.add_project("fresh", /*store=*/false);
  ASSERT_TRUE(env.events.wait_until([](const auto& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.rfind("project:updated", 0) == 0; });
  }));
  const auto passes = log.size();
  for (int i = 0; i < 100 && log.size() < passes + 4; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(env.events.count_prefix("project:updated"), 1u) << "later passes know it";
  EXPECT_GE(env.tray_requests.load(), 1);
  // Discovery storing it made the running watcher watch it.
  ASSERT_EQ(env.status().size(), 1u);
  EXPECT_EQ(env.status()[0].root, planning.string());
  EXPECT_EQ(env.events.count("watcher:status-changed null"), 1u);
}

TEST(Polling, AProjectFoundByTheFirstPassIsWatchedByThatRuntime) {
  // The first pass runs at once, possibly before the runtime is in the supervisor slot: it syncs its own runtime.
  WatcherEnv env;
  const auto planning = env.add_project("early", /*store=*/false);
  ASSERT_TRUE(env.start());
  ASSERT_TRUE(env.events.wait_for_line("watcher:status-changed null", 3s));
  ASSERT_EQ(env.status().size(), 1u);
  EXPECT_EQ(env.status()[0].root, planning.string());
  EXPECT_EQ(env.status()[0].mode, app_state::WatchMode::Native);
}

TEST(Polling, PolledRootsAreRefreshedEveryPass) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  auto control = std::make_shared<FakeControl>();
  control->watch_errors[a.string()] = "Permission denied";
  PassLog log;
  auto options = polling_every(50ms, log);
  options.factory = fake_factory(control);
  ASSERT_TRUE(env.start(options));
  EXPECT_TRUE(env.events.wait_until(
      [&](const auto& l) { return std::count(l.begin(), l.end(), updated(env.ids["a"])) >= 3; }, 3s));
}

}  // namespace
}  // namespace vesk::watcher
