// Watcher start, event task and restarts, with the real inotify layer where the kernel decides and with the
// fault-injecting fake where a failure must be forced (CI runs as root: permissions never fail there).
#include "watcher/service.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "sessions/log_lines.h"
#include "watcher/watcher_fixture.h"

namespace vesk::watcher {
namespace {

using namespace testing;
using app_state::WatchMode;
using app_state::WatchReasonCategory;

std::string updated(const std::string& id) {
  return "project:updated {\"id\":\"" + id + "\"}";
}

service::StartOptions with_fake(std::shared_ptr<FakeControl> control) {
  service::StartOptions options;
  options.factory = fake_factory(std::move(control));
  options.polling.period = std::chrono::hours(1);  // only the first pass
  return options;
}

void deliver(FakeControl& control, DebounceResult result) {
  ChangeHandler handler;
  {
    std::lock_guard lock(control.mutex);
    handler = control.handler;
  }
  handler(std::move(result));
}

TEST(WatcherStart, AnEditInAWatchedPlanningFolderUpdatesTheProject) {
  WatcherEnv env;
  const auto planning = env.add_project("app");
  fs::create_directories(env.home() / ".claude/projects");
  auto started = env.start();
  ASSERT_TRUE(started) << started.error().debug();
  EXPECT_TRUE(*started);
  const auto status = env.status();
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].root, planning.string());
  EXPECT_EQ(status[1].root, (env.home() / ".claude/projects").string());
  for (const auto& s : status) EXPECT_EQ(s.mode, WatchMode::Native);

  std::this_thread::sleep_for(100ms);  // the first polling pass stores nothing new
  env.events.clear();
  const int tray_before = env.tray_requests;
  vesk::testing::write_file(planning / "STATE.md", "# State\n\n## Current Position\n\nPhase: 2 of 3\n");
  ASSERT_TRUE(env.events.wait_for_line(updated(env.ids["app"]), 3s)) << ::testing::PrintToString(env.events.lines());
  // A session of the project logged after the edit: the event task handles messages in order, so once the session
  // is announced every message the edit caused has been handled.
  vesk::testing::write_file(
      env.home() / ".claude/projects/-app/s1.jsonl",
      sessions::testing::claude_line("user", "2025-01-01T00:00:00Z", "", (env.documents() / "app").string(), "s1"));
  ASSERT_TRUE(env.events.wait_until([](const auto& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("session:new", 0) == 0; });
  })) << ::testing::PrintToString(env.events.lines());
  EXPECT_EQ(env.events.count(updated(env.ids["app"])), 1u);
  EXPECT_GT(env.tray_requests.load(), tray_before);
}

TEST(WatcherStart, RootsThatCannotBeWatchedArePolledWithTheirReason) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  const auto b = env.add_project("b");
  const auto c = env.add_project("c");
  const auto gone = env.add_project("gone");
  fs::remove_all(gone);
  auto control = std::make_shared<FakeControl>();
  control->watch_errors[a.string()] = "Permission denied";
  control->watch_errors[b.string()] = "watch limit reached (No space left on device)";
  control->watch_errors[gone.string()] = "No such file or directory";
  ASSERT_TRUE(env.start(with_fake(control)));
  std::map<std::string, std::optional<WatchReasonCategory>> by_root;
  for (const auto& s : env.status()) by_root[s.root] = s.reason_category;
  EXPECT_EQ(by_root[a.string()], WatchReasonCategory::Permission);
  EXPECT_EQ(by_root[b.string()], WatchReasonCategory::WatchLimit);
  EXPECT_EQ(by_root[gone.string()], WatchReasonCategory::Unknown);
  EXPECT_EQ(by_root[c.string()], std::nullopt);
  auto polled = runtime::polling_snapshot(*env.running()->polling);
  std::sort(polled.begin(), polled.end());
  EXPECT_EQ(polled, (std::vector<fs::path>{a, b, gone}));

  // The real kernel gives a missing `.planning` folder its own ENOENT: polled, "unknown".
  WatcherEnv real;
  const auto missing = real.add_project("missing");
  fs::remove_all(missing);
  ASSERT_TRUE(real.start());
  ASSERT_EQ(real.status().size(), 1u);
  EXPECT_EQ(real.status()[0].mode, WatchMode::Polling);
  EXPECT_EQ(real.status()[0].reason, "Native watcher unavailable");
}

TEST(WatcherStart, AFailedStartPutsBackTheListAndKeepsTheOldRuntime) {
  WatcherEnv env;
  env.add_project("a");
  auto control = std::make_shared<FakeControl>();
  control->watch_errors[(env.documents() / "a/.planning").string()] = "Permission denied";
  ASSERT_TRUE(env.start(with_fake(control)));
  std::this_thread::sleep_for(150ms);  // the first polling pass refreshes the polled root
  const auto before = env.status();
  const auto running = env.running();
  env.add_project("b");  // a new start would list two roots, both native
  control->create_error = "Too many open files";
  env.events.clear();
  auto failed = env.start(with_fake(control));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(failed.error().display(), "Too many open files");
  EXPECT_EQ(env.status(), before) << "the list describes the runtime that keeps running";
  EXPECT_EQ(env.running(), running);
  EXPECT_FALSE(control->stopped);
  EXPECT_TRUE(env.events.lines().empty()) << "no event for a failed start";
  // The old runtime still delivers.
  deliver(*control, std::vector<DebouncedEvent>{{{env.documents() / "a/.planning/STATE.md"}}});
  EXPECT_TRUE(env.events.wait_for_line(updated(env.ids["a"])));
}

TEST(WatcherEvents, ErrorsMoveRootsToPollingOnce) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  const auto b = env.add_project("b");
  auto control = std::make_shared<FakeControl>();
  ASSERT_TRUE(env.start(with_fake(control)));
  env.events.clear();
  const std::string changed = "watcher:status-changed null";

  // No paths: every natively watched root; one event per changed entry.
  const std::vector<WatchError> everywhere{{"Too many open files", {}}};
  deliver(*control, everywhere);
  ASSERT_TRUE(env.events.wait_until([&](const auto& l) { return std::count(l.begin(), l.end(), changed) == 2; }));
  deliver(*control, everywhere);  // again: nothing grows, nothing changes
  // Two errors naming one folder: listed once, the second category wins, one event each.
  deliver(*control, std::vector<WatchError>{{"Permission denied", {a}}, {"not supported", {a}}});
  ASSERT_TRUE(env.events.wait_until([&](const auto& l) { return std::count(l.begin(), l.end(), changed) == 4; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(env.events.count(changed), 4u);
  EXPECT_EQ(runtime::polling_snapshot(*env.running()->polling).size(), 2u);
  for (const auto& s : env.status()) {
    EXPECT_EQ(s.mode, WatchMode::Polling);
    EXPECT_EQ(s.reason_category,
              s.root == a.string() ? WatchReasonCategory::Filesystem : WatchReasonCategory::WatchLimit);
  }
  (void)b;
}

TEST(WatcherEvents, AFullChannelMakesTheHandlerWaitAndLosesNothing) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  auto control = std::make_shared<FakeControl>();
  ASSERT_TRUE(env.start(with_fake(control)));
  std::this_thread::sleep_for(100ms);
  env.events.clear();
  // 300 separate calls: 300 messages, far more than the channel holds while the event task refreshes.
  constexpr int kMessages = 300;
  std::thread producer([&] {
    for (int i = 0; i < kMessages; ++i) deliver(*control, std::vector<DebouncedEvent>{{{a / "STATE.md"}}});
  });
  producer.join();
  EXPECT_TRUE(env.events.wait_until(
      [&](const auto& l) { return std::count(l.begin(), l.end(), updated(env.ids["a"])) == kMessages; }, 30s))
      << env.events.count(updated(env.ids["a"]));
}

TEST(WatcherRestart, TwoStartsLeaveOneRuntimeAndTheOldOneIsSilent) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  auto first = std::make_shared<FakeControl>();
  auto second = std::make_shared<FakeControl>();
  ASSERT_TRUE(env.start(with_fake(first)));
  ChangeHandler old_handler = first->handler;
  // Fill the old channel from a thread that then blocks on it, as a busy change layer would.
  std::atomic<bool> producer_done{false};
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) old_handler(std::vector<DebouncedEvent>{{{a / "STATE.md"}}});
    producer_done = true;
  });
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(env.start(with_fake(second)));
  EXPECT_TRUE(first->stopped);
  EXPECT_FALSE(second->stopped);
  // The blocked sender woke and its remaining sends failed quietly.
  for (int i = 0; i < 100 && !producer_done; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(producer_done) << "a sender waiting on a closed channel must not hang";
  producer.join();
  std::this_thread::sleep_for(300ms);
  const auto settled = env.events.count(updated(env.ids["a"]));
  old_handler(std::vector<DebouncedEvent>{{{a / "STATE.md"}}});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(env.events.count(updated(env.ids["a"])), settled) << "no stray delivery from the old runtime";
  deliver(*second, std::vector<DebouncedEvent>{{{a / "STATE.md"}}});
  EXPECT_TRUE(env.events.wait_until([&](const auto& l) {
    return static_cast<std::size_t>(std::count(l.begin(), l.end(), updated(env.ids["a"]))) > settled;
  }));
}

TEST(WatcherStart, AVanishedRootPollsAndIsAnnouncedOnce) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  const auto b = env.add_project("b");
  ASSERT_TRUE(env.start());
  std::this_thread::sleep_for(100ms);
  env.events.clear();
  fs::remove_all(a);
  ASSERT_TRUE(env.events.wait_for_line("watcher:status-changed null", 3s));
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(env.events.count("watcher:status-changed null"), 1u);
  std::map<std::string, WatchMode> modes;
  for (const auto& s : env.status()) modes[s.root] = s.mode;
  EXPECT_EQ(modes[a.string()], WatchMode::Polling);
  EXPECT_EQ(modes[b.string()], WatchMode::Native);
  EXPECT_EQ(runtime::polling_snapshot(*env.running()->polling), std::vector<fs::path>{a});
}

TEST(WatcherStart, OverflowOfTheRealQueueLeavesEveryRootNative) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  const fs::path logs = env.home() / ".claude/projects";
  vesk::testing::make_tree(logs, {{"p/x.jsonl", ""}, {"p/y.jsonl", ""}});
  std::shared_ptr<InotifyWatcher> inotify;
  service::StartOptions options;
  options.factory = [&](std::chrono::milliseconds timeout,
                        ChangeHandler handler) -> Result<std::shared_ptr<ChangeWatcher>> {
    inotify = VESK_TRY(InotifyWatcher::create(timeout, std::move(handler)));
    return std::shared_ptr<ChangeWatcher>(inotify);
  };
  ASSERT_TRUE(env.start(options));
  std::this_thread::sleep_for(100ms);
  env.events.clear();
  inotify->set_reader_paused(true);
  const int x = ::open((logs / "p/x.jsonl").c_str(), O_WRONLY | O_APPEND);
  const int y = ::open((logs / "p/y.jsonl").c_str(), O_WRONLY | O_APPEND);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(::write(i % 2 ? x : y, " ", 1), 1);
  ::close(x);
  ::close(y);
  vesk::testing::write_file(a / "STATE.md", "# State\n\nPhase: 3 of 3\n");
  inotify->set_reader_paused(false);
  EXPECT_TRUE(env.events.wait_for_line(updated(env.ids["a"]), 3s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(env.events.count("watcher:status-changed null"), 0u);
  for (const auto& s : env.status()) EXPECT_EQ(s.mode, WatchMode::Native) << s.root;
}

TEST(WatcherStart, ProjectsStoredAfterTheStartAreWatchedAndRemovedOnesDropped) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  ASSERT_TRUE(env.start());
  // Stored after the start (outside the scan root, so no polling pass stores it first).
  const auto late = env.add_project("late", true, "Phase: 1 of 3", env.home() / "code");
  env.events.clear();
  run_sync(env.runtime(), service::sync_project_watches(env.state()));
  EXPECT_EQ(env.events.count("watcher:status-changed null"), 1u);
  ASSERT_EQ(env.status().size(), 2u);
  EXPECT_EQ(env.status()[1].root, late.string());
  vesk::testing::write_file(late / "STATE.md", "# State\n\nPhase: 2 of 2\n");
  EXPECT_TRUE(env.events.wait_for_line(updated(env.ids["late"]), 3s));

  // A rebuild that no longer finds `a`: its watch and status entry go.
  ASSERT_TRUE(env.pool().with_connection(
      [&](store::Connection& db) { return db.exec("DELETE FROM projects WHERE id = '" + env.ids["a"] + "'"); }));
  run_sync(env.runtime(), service::sync_project_watches(env.state()));
  ASSERT_EQ(env.status().size(), 1u);
  EXPECT_EQ(env.status()[0].root, late.string());
  env.events.clear();
  vesk::testing::write_file(a / "STATE.md", "# State\n\nPhase: 3 of 3\n");
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(env.events.count(updated(env.ids["a"])), 0u);
}

}  // namespace
}  // namespace vesk::watcher
