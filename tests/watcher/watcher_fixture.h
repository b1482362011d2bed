// Watcher test helpers: a temporary home with a migrated cache behind a real pool, an application state whose
// events the test reads and waits for, a fault-injecting change layer, and planning folders stored by the real
// single-project refresh.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app_state/app_state.h"
#include "core/runtime.h"
#include "scan/refresh.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"
#include "watcher/change_watcher.h"
#include "watcher/service.h"

namespace vesk::watcher::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class T>
T run_sync(Runtime& runtime, asio::awaitable<T> work) {
  return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
}

// How long a wait for an event may take before the test fails: generous, since a passing test returns as soon as
// the event comes, and a loaded machine (sanitizers, parallel tests) can be slow to bring it.
inline constexpr std::chrono::milliseconds kEventWait = 60s;

// Waits for a condition that no event announces (a thread ended, an object released) by checking it every few
// milliseconds; returns whether it holds.
template <class Condition>
bool wait_for(Condition done, std::chrono::milliseconds timeout = kEventWait) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Events in order ("name payload"), with a bounded wait.
class EventLog {
 public:
  EventEmitter emitter() {
    return [this](std::string_view name, std::string payload, EventTarget) -> Result<void> {
      {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(name) + " " + payload);
      }
      cv_.notify_all();
      return {};
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count(const std::string& line) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
  }
  std::size_t count_prefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // Waits until `done` holds (checked on every event) or the timeout passes; returns whether it holds.
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                  std::chrono::milliseconds timeout = kEventWait) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return done(lines_); });
  }
  bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout = kEventWait) {
    return wait_until([&](const auto& lines) { return std::find(lines.begin(), lines.end(), line) != lines.end(); },
                      timeout);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// A change layer whose creation and watches fail as the test says, and whose handler the test calls.
struct FakeControl {
  std::mutex mutex;
  std::optional<std::string> create_error;
  std::map<std::string, std::string> watch_errors;  // root text → error text
  std::vector<fs::path> watched;
  std::vector<fs::path> unwatched;
  ChangeHandler handler;
  bool stopped = false;
  int created = 0;
};

class FakeWatcher final : public ChangeWatcher {
 public:
  explicit FakeWatcher(std::shared_ptr<FakeControl> control) : control_(std::move(control)) {}
  Result<void> watch(const fs::path& root) override {
    std::lock_guard lock(control_->mutex);
    if (auto it = control_->watch_errors.find(root.string()); it != control_->watch_errors.end()) {
      return fail(AppError::io(it->second));
    }
    control_->watched.push_back(root);
    return {};
  }
  void unwatch(const fs::path& root) override {
    std::lock_guard lock(control_->mutex);
    control_->unwatched.push_back(root);
  }
  void stop() override {
    std::lock_guard lock(control_->mutex);
    control_->stopped = true;
  }

 private:
  std::shared_ptr<FakeControl> control_;
};

inline ChangeWatcherFactory fake_factory(std::shared_ptr<FakeControl> control) {
  return [control](std::chrono::milliseconds, ChangeHandler handler) -> Result<std::shared_ptr<ChangeWatcher>> {
    std::lock_guard lock(control->mutex);
    if (control->create_error) return fail(AppError::io(*control->create_error));
    control->handler = std::move(handler);
    control->stopped = false;
    ++control->created;
    return std::shared_ptr<ChangeWatcher>(std::make_shared<FakeWatcher>(control));
  };
}

class WatcherEnv {
 public:
  WatcherEnv() : runtime_(2, 8) {
    fs::create_directories(home());
    pool_ = store::Pool::create(dir_ / "cache.db", runtime_);
    auto migrated = pool_->with_connection([](store::Connection& db) { return store::migrate_to_latest(db); });
    if (!migrated) throw std::runtime_error(migrated.error().debug());
    state_ =
        app_state::AppState::create(pool_, home(), dir_ / "data", dir_ / "cache.db", {}, runtime_, events.emitter());
    state_.request_tray_refresh = [this](const app_state::AppState&) { ++tray_requests; };
  }
  ~WatcherEnv() {
    // Stop the running watcher before the runtime and the pool go.
    service::replace_runtime(*state_.watcher_runtime, nullptr);
  }

  Runtime& runtime() { return runtime_; }
  store::Pool& pool() { return *pool_; }
  app_state::AppState& state() { return state_; }
  fs::path home() const { return dir_ / "home"; }
  fs::path documents() const { return home() / "Documents"; }

  // <base>/<name>/.planning (base: ~/Documents, the scan root) with a STATE.md and a ROADMAP.md; stored with the
  // real refresh unless `store` is false.
  fs::path add_project(const std::string& name, bool store = true, const std::string& position = "Phase: 1 of 3",
                       std::optional<fs::path> base = std::nullopt) {
    const fs::path root = base.value_or(documents()) / name;
    vesk::testing::make_tree(root / ".planning", {{"STATE.md", "# State\n\n## Current Position\n\n" + position + "\n"},
                                                  {"ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Setup** - a\n"}});
    if (store) {
      auto stored = run_sync(runtime_, scan::refresh::refresh_project({root, root / ".planning"}, *pool_));
      if (!stored) throw std::runtime_error(stored.error().debug());
      ids[name] = stored->project_id;
    }
    return root / ".planning";
  }

  Result<bool> start(service::StartOptions options) {
    return run_sync(runtime_, service::start_watcher(state_, options));
  }
  Result<bool> start() { return start(service::StartOptions{}); }

  std::shared_ptr<WatcherRuntime> running() {
    std::lock_guard lock(state_.watcher_runtime->mutex);
    return state_.watcher_runtime->runtime;
  }
  std::vector<app_state::WatchRootStatus> status() { return service::read_status(*state_.watch_status); }

  EventLog events;
  std::atomic<int> tray_requests{0};
  std::map<std::string, std::string> ids;

 private:
  vesk::testing::TempDir dir_;
  Runtime runtime_;
  std::shared_ptr<store::Pool> pool_;
  app_state::AppState state_;
};

}  // namespace vesk::watcher::testing
