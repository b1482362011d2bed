// The tray service with an injected loader and a fake desktop: coalescing of requests, the generation counter
// that keeps the newer result, the menu actions against a fake window host, clipboard and exit, and the toggle.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "tray/service.h"

namespace vesk::tray {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = std::chrono::seconds(60);  // only a broken build waits this long

// A window host that records every call; `fail_*` make the calls fail.
struct FakeWindow : WindowHost {
  bool present = true, visible = true, focused = true, minimized = false;
  bool fail_create = false, fail_questions = false;
  std::vector<std::string> calls;
  std::optional<std::string> created_route;

  bool exists() override { return present; }
  Result<void> create(const std::optional<std::string>& route) override {
    calls.push_back("create");
    if (fail_create) return fail(AppError::io("cannot create the window"));
    present = visible = focused = true;
    created_route = route;
    return {};
  }
  Result<void> unminimize() override {
    calls.push_back("unminimize");
    minimized = false;
    return {};
  }
  Result<void> show() override {
    calls.push_back("show");
    visible = true;
    return {};
  }
  Result<void> focus() override {
    calls.push_back("focus");
    focused = true;
    return {};
  }
  Result<void> hide() override {
    calls.push_back("hide");
    visible = false;
    return {};
  }
  Result<bool> is_visible() override {
    if (fail_questions) return fail(AppError::io("no answer"));
    return visible && !minimized;
  }
  Result<bool> is_focused() override {
    if (fail_questions) return fail(AppError::io("no answer"));
    return focused;
  }
};

// Runs posted work at once on the calling thread (the tests have no window thread) and records the rest.
struct FakeDesktop : TrayDesktop {
  std::mutex mutex;
  std::condition_variable posted;
  FakeWindow fake_window;
  std::vector<std::string> clipboard;
  std::vector<int> exits;
  std::vector<std::string> applied_tooltips;

  void post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex);
      work();
    }
    posted.notify_all();
  }
  // Waits until `n` results have been applied; false only when none comes for a minute (a broken build).
  bool wait_for_applied(std::size_t n) {
    std::unique_lock lock(mutex);
    return posted.wait_for(lock, kPatience, [&] { return applied_tooltips.size() >= n; });
  }
  WindowHost& window() override { return fake_window; }
  void write_clipboard(const std::string& text) override { clipboard.push_back(text); }
  void exit(int code) override { exits.push_back(code); }
  Result<void> apply(const TrayVisuals& visuals, const TrayMenu&) override {
    applied_tooltips.push_back(visuals.tooltip);
    return {};
  }
};

TrayData data_with(std::vector<std::pair<std::string, std::string>> projects, std::string tooltip = "") {
  TrayData data;
  for (auto& [id, next] : projects) {
    data.shown_projects.push_back(TrayProject{id, id, 50, {}});
    data.next_commands.emplace(id, next);
  }
  data.project_count = data.shown_projects.size();
  data.tooltip = std::move(tooltip);
  return data;
}

struct Fixture : ::testing::Test {
  static constexpr int kAsyncThreads = 2;
  Runtime runtime{kAsyncThreads, 4};
  app_state::AppState state;
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::mutex events_mutex;
  std::vector<std::pair<std::string, std::string>> events;

  Fixture() {
    state.runtime = &runtime;
    state.emit = [this](std::string_view name, std::string payload, EventTarget target) -> Result<void> {
      std::lock_guard lock(events_mutex);
      EXPECT_EQ(target, EventTarget::MainWindow);
      events.emplace_back(std::string(name), std::move(payload));
      return {};
    };
  }

  template <class Awaitable>
  void run(Awaitable task) {
    asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
  }
};

// A loader that counts its calls and returns a tooltip naming its call. The first call can be held: it then waits
// (on a blocking worker, as a real load reads the cache) until `hold_first` is made ready.
struct CountingLoader {
  struct Calls {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
  };
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  std::shared_future<void> hold_first;  // not valid: no call is held

  int count() const {
    std::lock_guard lock(calls->mutex);
    return calls->count;
  }
  // Waits until the loader has been called `n` times; false only when that takes a minute (a broken build).
  bool wait_for_calls(int n) const {
    std::unique_lock lock(calls->mutex);
    return calls->cv.wait_for(lock, kPatience, [&] { return calls->count >= n; });
  }

  TrayService::Loader loader() {
    return [calls = calls, hold = hold_first](app_state::AppState state) -> asio::awaitable<Result<TrayData>> {
      int n = 0;
      {
        std::lock_guard lock(calls->mutex);
        n = ++calls->count;
      }
      calls->cv.notify_all();
      if (n == 1 && hold.valid()) {
        auto held = [hold]() -> Result<void> {
          hold.wait();
          return {};
        };
        (void)co_await state.runtime->blocking(std::move(held));
      }
      co_return data_with({}, "load " + std::to_string(n));
    };
  }
};

// Keeps every thread of a runtime's asynchronous pool busy until release(): nothing posted to the runtime runs
// meanwhile, so a refresh task that a request starts cannot end its wait before the test lets it.
class HeldRuntime {
 public:
  HeldRuntime(Runtime& runtime, int threads) : hold_(std::make_shared<Hold>()) {
    for (int i = 0; i < threads; ++i) {
      asio::post(runtime.executor(), [hold = hold_] {
        std::unique_lock lock(hold->mutex);
        ++hold->holding;
        hold->cv.notify_all();
        hold->cv.wait(lock, [&] { return hold->released; });
      });
    }
    std::unique_lock lock(hold_->mutex);
    holding_all_ = hold_->cv.wait_for(lock, kPatience, [&] { return hold_->holding == threads; });
  }
  HeldRuntime(const HeldRuntime&) = delete;
  HeldRuntime& operator=(const HeldRuntime&) = delete;
  ~HeldRuntime() { release(); }

  // Whether every thread was held (false only when the runtime did not take the work for a minute).
  bool holding_all() const { return holding_all_; }
  void release() {
    {
      std::lock_guard lock(hold_->mutex);
      hold_->released = true;
    }
    hold_->cv.notify_all();
  }

 private:
  struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    int holding = 0;
    bool released = false;
  };
  std::shared_ptr<Hold> hold_;
  bool holding_all_ = false;
};

TEST_F(Fixture, TenRequestsWhileARefreshWaitsGiveOneRefresh) {
  CountingLoader loader;
  TrayService service(50ms, loader.loader());
  service.install(desktop);
  {
    // The refresh the first request starts cannot run while the runtime is held: all ten requests come before its
    // wait ends, however slowly this thread runs.
    HeldRuntime held(runtime, kAsyncThreads);
    ASSERT_TRUE(held.holding_all());
    for (int i = 0; i < 10; ++i) service.request_refresh(state);
    EXPECT_EQ(service.refreshes_started(), 1u);
  }
  ASSERT_TRUE(desktop->wait_for_applied(1));
  runtime.async_pool().wait();  // the runtime has run out of work: no other refresh is under way
  EXPECT_EQ(service.refreshes_started(), 1u);
  EXPECT_EQ(loader.count(), 1);
  std::lock_guard lock(desktop->mutex);
  EXPECT_EQ(desktop->applied_tooltips, std::vector<std::string>{"load 1"});
}

TEST_F(Fixture, ARequestDuringALoadStartsASecondRefreshAndTheNewerResultStays) {
  // The first load is held until the second refresh has handed its result over: the older result comes last, and
  // must not replace the newer one.
  CountingLoader loader;
  std::promise<void> release_first;
  loader.hold_first = release_first.get_future().share();
  TrayService service(50ms, loader.loader());
  service.install(desktop);
  service.request_refresh(state);
  ASSERT_TRUE(loader.wait_for_calls(1));  // the first refresh is loading now
  service.request_refresh(state);
  ASSERT_TRUE(desktop->wait_for_applied(1));
  EXPECT_EQ(service.last_published(), 2u);
  release_first.set_value();
  runtime.async_pool().wait();  // the runtime has run out of work: both refreshes have ended
  EXPECT_EQ(service.refreshes_started(), 2u);
  EXPECT_EQ(loader.count(), 2);
  EXPECT_EQ(service.last_published(), 2u);
  std::lock_guard lock(desktop->mutex);
  EXPECT_EQ(desktop->applied_tooltips, std::vector<std::string>{"load 2"});
}

TEST_F(Fixture, ARefreshWithoutTrayIconReportsIt) {
  CountingLoader loader;
  TrayService service(1ms, loader.loader());
  ::testing::internal::CaptureStderr();
  run(service.refresh(state));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tray refresh failed: tray icon not initialized\n");
  TrayService failing(1ms, [](app_state::AppState) -> asio::awaitable<Result<TrayData>> {
    co_return fail(AppError::store("database is locked"));
  });
  failing.install(desktop);
  ::testing::internal::CaptureStderr();
  run(failing.refresh(state));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tray refresh failed: database is locked\n");
}

TEST(ParseMenuId, MapsEachIdToItsAction) {
  using K = TrayAction::Kind;
  struct Case {
    std::string id;
    std::optional<TrayAction> action;
    std::optional<std::string> route;
  };
  const std::vector<Case> cases = {
      {"show_dashboard", TrayAction{K::ShowDashboard, ""}, "/"},
      {"preferences", TrayAction{K::Preferences, ""}, "/settings"},
      {"quit", TrayAction{K::Quit, ""}, std::nullopt},
      {"project:app-1a2b3c4d", TrayAction{K::OpenProject, "app-1a2b3c4d"}, "/project/app-1a2b3c4d"},
      {"copy_next:app-1", TrayAction{K::CopyNextCommand, "app-1"}, std::nullopt},
      {"project:", std::nullopt, std::nullopt},
      {"copy_next:a:b", std::nullopt, std::nullopt},
      {"project:a:b", std::nullopt, std::nullopt},
      {"overview", std::nullopt, std::nullopt},
      {"project_detail:app-1", std::nullopt, std::nullopt},
      {"Quit", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto action = parse_menu_id(c.id);
    EXPECT_EQ(action, c.action) << c.id;
    if (action) {
      EXPECT_EQ(action_route(*action), c.route) << c.id;
    }
  }
}

TEST(ResolveMenuAction, ProjectEntriesNeedTheProjectShownOthersNeedNoData) {
  const TrayData data = data_with({{"shown", "next"}});
  EXPECT_TRUE(resolve_menu_action("project:shown", &data));
  EXPECT_TRUE(resolve_menu_action("copy_next:shown", &data));
  EXPECT_FALSE(resolve_menu_action("project:hidden", &data));
  EXPECT_FALSE(resolve_menu_action("copy_next:hidden", &data));
  EXPECT_FALSE(resolve_menu_action("project:shown", nullptr));
  for (const char* id : {"show_dashboard", "preferences", "quit"}) EXPECT_TRUE(resolve_menu_action(id, nullptr)) << id;
}

TEST_F(Fixture, MenuActionsDriveTheWindowClipboardAndExit) {
  // Every load shows only "a": "b" stands for a project hidden since the menu was built.
  auto calls = std::make_shared<std::atomic<int>>(0);
  TrayService service(1ms, [calls](app_state::AppState) -> asio::awaitable<Result<TrayData>> {
    ++*calls;
    co_return data_with({{"a", "/vesk:execute-phase 3 — «ü» 🚀"}});
  });
  service.install(desktop);
  desktop->fake_window.present = false;

  run(service.handle_menu_action(state, "show_dashboard"));
  EXPECT_EQ(desktop->fake_window.calls, std::vector<std::string>{"create"});
  EXPECT_EQ(desktop->fake_window.created_route, "/");
  EXPECT_EQ(calls->load(), 0);  // no data needed

  desktop->fake_window.calls.clear();
  desktop->fake_window.minimized = true;
  run(service.handle_menu_action(state, "preferences"));
  EXPECT_EQ(desktop->fake_window.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));

  run(service.handle_menu_action(state, "project:a"));
  run(service.handle_menu_action(state, "project:b"));  // not shown (any more): nothing
  run(service.handle_menu_action(state, "copy_next:a"));
  run(service.handle_menu_action(state, "copy_next:b"));
  run(service.handle_menu_action(state, "overview"));
  run(service.handle_menu_action(state, "project_detail:a"));
  run(service.handle_menu_action(state, "quit"));

  EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{
                        {"trayNavigate", R"({"event":"trayNavigate","data":{"route":"/"}})"},
                        {"trayNavigate", R"({"event":"trayNavigate","data":{"route":"/settings"}})"},
                        {"trayNavigate", R"({"event":"trayNavigate","data":{"route":"/project/a"}})"}}));
  EXPECT_EQ(desktop->clipboard, std::vector<std::string>{"/vesk:execute-phase 3 — «ü» 🚀"});
  EXPECT_EQ(desktop->exits, std::vector<int>{0});
}

TEST_F(Fixture, WhenTheDataCannotLoadShowPreferencesAndQuitStillWork) {
  TrayService service(1ms, [](app_state::AppState) -> asio::awaitable<Result<TrayData>> {
    co_return fail(AppError::store("no such table: settings"));
  });
  service.install(desktop);
  ::testing::internal::CaptureStderr();
  for (const char* id : {"project:a", "copy_next:a", "show_dashboard", "preferences", "quit"}) {
    run(service.handle_menu_action(state, id));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(events.size(), 2u);
  EXPECT_TRUE(desktop->clipboard.empty());
  EXPECT_EQ(desktop->exits, std::vector<int>{0});
}

TEST_F(Fixture, ARouteActionThatCannotCreateTheWindowPrintsOneLine) {
  TrayService service(1ms, CountingLoader{}.loader());
  service.install(desktop);
  desktop->fake_window.present = false;
  desktop->fake_window.fail_create = true;
  ::testing::internal::CaptureStderr();
  run(service.handle_menu_action(state, "preferences"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to show dashboard from tray route: cannot create the window\n");
  EXPECT_TRUE(events.empty());
}

TEST(ToggleDashboard, FollowsTheWindowState) {
  struct Case {
    const char* what;
    bool present, visible, focused, minimized, fail_questions;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> show = {"unminimize", "show", "focus"};
  const std::vector<Case> cases = {
      {"visible and focused hides", true, true, true, false, false, {"hide"}},
      {"hidden shows", true, false, false, false, false, show},
      {"minimized shows", true, true, true, true, false, show},
      {"behind others shows", true, true, false, false, false, show},
      {"unanswered questions show", true, true, true, false, true, show},
      {"absent creates", false, false, false, false, false, {"create"}},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.present = c.present;
    window.visible = c.visible;
    window.focused = c.focused;
    window.minimized = c.minimized;
    window.fail_questions = c.fail_questions;
    toggle_dashboard(window);
    EXPECT_EQ(window.calls, c.calls) << c.what;
    if (!c.present) {
      EXPECT_EQ(window.created_route, std::nullopt) << c.what;
    }
  }
  FakeWindow broken;
  broken.present = false;
  broken.fail_create = true;
  ::testing::internal::CaptureStderr();
  toggle_dashboard(broken);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to show dashboard from tray toggle: cannot create the window\n");
}

}  // namespace
}  // namespace vesk::tray
