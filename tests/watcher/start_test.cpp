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

// The real inotify layer, kept in `inotify` so that the test can pause its reader.
service::StartOptions with_inotify(std::shared_ptr<InotifyWatcher>& inotify) {
  service::StartOptions options;
  options.factory = [&inotify](std::chrono::milliseconds timeout,
                               ChangeHandler handler) -> Result<std::shared_ptr<ChangeWatcher>> {
    inotify = VESK_TRY(InotifyWatcher::create(timeout, std::move(handler)));
    return std::shared_ptr<ChangeWatcher>(inotify);
  };
  return options;
}

// Whether a "session:new" line announces the Claude session `id`.
bool announced(const std::vector<std::string>& lines, const std::string& id) {
  const std::string prefix = "session:new {\"id\":\"claude:" + id + "\"";
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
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
  std::shared_ptr<InotifyWatcher> inotify;
  auto started = env.start(with_inotify(inotify));
  ASSERT_TRUE(started) << started.error().debug();
  EXPECT_TRUE(*started);
  const auto status = env.status();
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].root, planning.string());
  EXPECT_EQ(status[1].root, (env.home() / ".claude/projects").string());
  for (const auto& s : status) EXPECT_EQ(s.mode, WatchMode::Native);

  const int tray_before = env.tray_requests;
  // The edit's events (truncate, write, close) reach the reader together: one edit, whatever the machine's load
  // does to the time between them.
  inotify->set_reader_paused(true);
  vesk::testing::write_file(planning / "STATE.md", "# State\n\n## Current Position\n\nPhase: 2 of 3\n");
  inotify->set_reader_paused(false);
  ASSERT_TRUE(env.events.wait_for_line(updated(env.ids["app"]))) << ::testing::PrintToString(env.events.lines());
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
  // The first polling pass refreshes the polled root; nothing later in that pass sends an event or changes the list.
  ASSERT_TRUE(env.events.wait_for_line(updated(env.ids["a"])));
  const auto before = env.status();
  const auto running = env.running();
  // A new start would list two roots, both native. Outside the scan root, so that the first pass, which may still be
  // walking it, cannot store the project as well and make the running watcher follow it.
  env.add_project("b", true, "Phase: 1 of 3", env.home() / "code");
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
  // Two changes of b after them. The first polling pass refreshes b at most once (the next pass is an hour away), so
  // two updates of b mean that the first of these changes has been handled, and with it every message before it.
  for (int i = 0; i < 2; ++i) deliver(*control, std::vector<DebouncedEvent>{{{b / "STATE.md"}}});
  ASSERT_TRUE(
      env.events.wait_until([&](const auto& l) { return std::count(l.begin(), l.end(), updated(env.ids["b"])) >= 2; }));
  EXPECT_EQ(env.events.count(changed), 4u);
  EXPECT_EQ(runtime::polling_snapshot(*env.running()->polling).size(), 2u);
  for (const auto& s : env.status()) {
    EXPECT_EQ(s.mode, WatchMode::Polling);
    EXPECT_EQ(s.reason_category,
              s.root == a.string() ? WatchReasonCategory::Filesystem : WatchReasonCategory::WatchLimit);
  }
}

TEST(WatcherEvents, AFullChannelMakesTheHandlerWaitAndLosesNothing) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  auto control = std::make_shared<FakeControl>();
  ASSERT_TRUE(env.start(with_fake(control)));
  // 300 separate calls: 300 messages, far more than the channel holds while the event task refreshes.
  constexpr int kMessages = 300;
  std::thread producer([&] {
    for (int i = 0; i < kMessages; ++i) deliver(*control, std::vector<DebouncedEvent>{{{a / "STATE.md"}}});
  });
  producer.join();
  EXPECT_TRUE(env.events.wait_until([&](const auto& l) {
    return std::count(l.begin(), l.end(), updated(env.ids["a"])) == kMessages;
  })) << env.events.count(updated(env.ids["a"]));
}

TEST(WatcherRestart, TwoStartsLeaveOneRuntimeAndTheOldOneIsSilent) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  auto first = std::make_shared<FakeControl>();
  auto second = std::make_shared<FakeControl>();
  ASSERT_TRUE(env.start(with_fake(first)));
  ChangeHandler old_handler = first->handler;
  const std::weak_ptr<WatcherChannel> old_channel = env.running()->channel;
  // Fill the old channel from a thread that then blocks on it, as a busy change layer would.
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> producer_done{false};
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) {
      old_handler(std::vector<DebouncedEvent>{{{a / "STATE.md"}}});
      ++sent;
    }
    producer_done = true;
  });
  // Past what the channel holds, the producer keeps it full and waits for room: the event task takes one message
  // per project refresh.
  EXPECT_TRUE(wait_for([&] { return sent.load() > kWatcherChannelCapacity; }));
  ASSERT_TRUE(env.start(with_fake(second)));
  EXPECT_TRUE(first->stopped);
  EXPECT_FALSE(second->stopped);
  // The blocked sender woke and its remaining sends failed quietly.
  ASSERT_TRUE(wait_for([&] { return producer_done.load(); })) << "a sender waiting on a closed channel must not hang";
  producer.join();
  // The old event task ended and let go of its channel: the old runtime has nothing left to deliver with.
  ASSERT_TRUE(wait_for([&] { return old_channel.expired(); })) << "the old runtime's event task must end";
  const auto settled = env.events.count(updated(env.ids["a"]));
  old_handler(std::vector<DebouncedEvent>{{{a / "STATE.md"}}});
  deliver(*second, std::vector<DebouncedEvent>{{{a / "STATE.md"}}});
  ASSERT_TRUE(env.events.wait_until([&](const auto& l) {
    return static_cast<std::size_t>(std::count(l.begin(), l.end(), updated(env.ids["a"]))) > settled;
  }));
  EXPECT_EQ(env.events.count(updated(env.ids["a"])), settled + 1) << "no stray delivery from the old runtime";
}

TEST(WatcherStart, AVanishedRootPollsAndIsAnnouncedOnce) {
  WatcherEnv env;
  const auto a = env.add_project("a");
  const auto b = env.add_project("b");
  ASSERT_TRUE(env.start());
  fs::remove_all(a);
  ASSERT_TRUE(env.events.wait_for_line("watcher:status-changed null"));
  // A change of b after the removal: the reader hands on what it found in order and the event task handles it in
  // order, so once b is updated every report about a has been handled.
  vesk::testing::write_file(b / "STATE.md", "# State\n\nPhase: 2 of 3\n");
  ASSERT_TRUE(env.events.wait_for_line(updated(env.ids["b"])));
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
  ASSERT_TRUE(env.start(with_inotify(inotify)));
  inotify->set_reader_paused(true);
  const int x = ::open((logs / "p/x.jsonl").c_str(), O_WRONLY | O_APPEND);
  const int y = ::open((logs / "p/y.jsonl").c_str(), O_WRONLY | O_APPEND);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(::write(i % 2 ? x : y, " ", 1), 1);
  ::close(x);
  ::close(y);
  vesk::testing::write_file(a / "STATE.md", "# State\n\nPhase: 3 of 3\n");
  inotify->set_reader_paused(false);
  EXPECT_TRUE(env.events.wait_for_line(updated(env.ids["a"])));
  // A session logged after the re-sync: the event task handles messages in order, so once it is announced everything
  // the re-sync reported has been handled.
  vesk::testing::write_file(logs / "p/after.jsonl",
                            sessions::testing::claude_line("user", "2025-01-01T00:00:00Z", "",
                                                           (env.documents() / "a").string(), "after-overflow"));
  ASSERT_TRUE(env.events.wait_until([](const auto& lines) { return announced(lines, "after-overflow"); }))
      << ::testing::PrintToString(env.events.lines());
  EXPECT_EQ(env.events.count("watcher:status-changed null"), 0u);
  for (const auto& s : env.status()) EXPECT_EQ(s.mode, WatchMode::Native) << s.root;
}

TEST(WatcherStart, ProjectsStoredAfterTheStartAreWatchedAndRemovedOnesDropped) {
  WatcherEnv env;
  // Both outside the scan root: no polling pass stores `late` first, nor stores `a` again once it is deleted.
  const auto a = env.add_project("a", true, "Phase: 1 of 3", env.home() / "code");
  ASSERT_TRUE(env.start());
  // Stored after the start.
  const auto late = env.add_project("late", true, "Phase: 1 of 3", env.home() / "code");
  env.events.clear();
  run_sync(env.runtime(), service::sync_project_watches(env.state()));
  EXPECT_EQ(env.events.count("watcher:status-changed null"), 1u);
  ASSERT_EQ(env.status().size(), 2u);
  EXPECT_EQ(env.status()[1].root, late.string());
  vesk::testing::write_file(late / "STATE.md", "# State\n\nPhase: 2 of 2\n");
  EXPECT_TRUE(env.events.wait_for_line(updated(env.ids["late"])));

  // A rebuild that no longer finds `a`: its watch and status entry go.
  ASSERT_TRUE(env.pool().with_connection(
      [&](store::Connection& db) { return db.exec("DELETE FROM projects WHERE id = '" + env.ids["a"] + "'"); }));
  run_sync(env.runtime(), service::sync_project_watches(env.state()));
  ASSERT_EQ(env.status().size(), 1u);
  EXPECT_EQ(env.status()[0].root, late.string());
  env.events.clear();
  vesk::testing::write_file(a / "STATE.md", "# State\n\nPhase: 3 of 3\n");
  // A change of `late` after it: were `a` still followed, its change would be handled first.
  vesk::testing::write_file(late / "STATE.md", "# State\n\nPhase: 3 of 3\n");
  ASSERT_TRUE(env.events.wait_for_line(updated(env.ids["late"])));
  EXPECT_EQ(env.events.count(updated(env.ids["a"])), 0u);
}

}  // namespace
}  // namespace vesk::watcher
