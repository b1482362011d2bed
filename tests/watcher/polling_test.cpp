// The polling task with a short period on the real clock: the first pass at once, passes in order and none before
// its time on the schedule (the schedule's own decisions are tested on made-up times in poll_schedule_test.cpp),
// discovery storing a new project once (the known-set key is the planning path the scanner stores), and polled
// roots refreshed on every pass.
#include "watcher/polling.h"

#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "watcher/watcher_fixture.h"

namespace vesk::watcher {
namespace {

using namespace testing;
using Clock = runtime::PollSchedule::Clock;

std::string updated(const std::string& id) {
  return "project:updated {\"id\":\"" + id + "\"}";
}

// Every pass as the task announced it: its number, when it was due on the schedule and when it began. Declared
// before the WatcherEnv in a test, so that it outlives the polling task.
class PassLog {
 public:
  struct Pass {
    std::uint64_t number = 0;
    Clock::time_point due;
    Clock::time_point began;
  };
  void add(Pass pass) {
    {
      std::lock_guard lock(mutex_);
      passes_.push_back(pass);
    }
    cv_.notify_all();
  }
  std::vector<Pass> passes() {
    std::lock_guard lock(mutex_);
    return passes_;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return passes_.size();
  }
  // Waits until `count` passes have begun; false when the timeout passed first.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = kEventWait) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return passes_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Pass> passes_;
};

service::StartOptions polling_every(std::chrono::milliseconds period, PassLog& log,
                                    std::chrono::milliseconds first_pass_extra = 0ms) {
  service::StartOptions options;
  options.factory = fake_factory(std::make_shared<FakeControl>());
  options.polling.period = period;
  options.polling.on_pass = [&log, first_pass_extra](std::uint64_t pass, const runtime::PollSchedule& schedule) {
    log.add({pass, schedule.due(pass), Clock::now()});
    if (pass == 0) std::this_thread::sleep_for(first_pass_extra);
  };
  return options;
}

TEST(Polling, FirstPassRunsAtOnceNotAPeriodLater) {
  // A period of an hour: any pass seen within the wait is the first one, run without waiting for the period.
  PassLog log;
  WatcherEnv env;
  ASSERT_TRUE(env.start(polling_every(1h, log)));
  ASSERT_TRUE(log.wait_for(1)) << "first pass at once";
  EXPECT_EQ(log.size(), 1u);
}

TEST(Polling, AnOverrunDelaysTheNextPassesAndNoPassStartsBeforeItsTime) {
  // Period 300 ms; the first pass takes over a second, so the passes due at 300, 600 and 900 ms are overdue when it
  // ends. What a late wake-up cannot change is checked here: the order, and bounds from below measured from the
  // schedule's own origin. When each pass starts is the schedule's decision, tested on made-up times.
  PassLog log;
  WatcherEnv env;
  ASSERT_TRUE(env.start(polling_every(300ms, log, 1000ms)));
  ASSERT_TRUE(log.wait_for(6));
  const auto passes = log.passes();
  for (std::size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(passes[i].number, i) << "passes in order, none skipped";
    EXPECT_GE(passes[i].began, passes[i].due) << "pass " << i << " began before its time";
  }
  EXPECT_GE(passes[1].began - passes[0].began, 1000ms) << "a pass begins once the one before has ended";
}

TEST(Polling, ANewProjectIsStoredOnceAndThenWatched) {
  PassLog log;
  WatcherEnv env;
  ASSERT_TRUE(env.start(polling_every(50ms, log)));
  const auto planning = env.add_project("fresh", /*store=*/false);
  ASSERT_TRUE(env.events.wait_until([](const auto& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.rfind("project:updated", 0) == 0; });
  }));
  // The pass that stored it has begun by now; once two more have begun, one whole pass after it has run.
  ASSERT_TRUE(log.wait_for(log.size() + 2));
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
  ASSERT_TRUE(env.events.wait_for_line("watcher:status-changed null"));
  ASSERT_EQ(env.status().size(), 1u);
  EXPECT_EQ(env.status()[0].root, planning.string());
  EXPECT_EQ(env.status()[0].mode, app_state::WatchMode::Native);
}

TEST(Polling, PolledRootsAreRefreshedEveryPass) {
  PassLog log;
  WatcherEnv env;
  const auto a = env.add_project("a");
  auto control = std::make_shared<FakeControl>();
  control->watch_errors[a.string()] = "Permission denied";
  auto options = polling_every(50ms, log);
  options.factory = fake_factory(control);
  ASSERT_TRUE(env.start(options));
  EXPECT_TRUE(
      env.events.wait_until([&](const auto& l) { return std::count(l.begin(), l.end(), updated(env.ids["a"])) >= 3; }));
}

}  // namespace
}  // namespace vesk::watcher
