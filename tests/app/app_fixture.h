// Helpers for the bootstrap and dispatcher tests: a temporary home and data folder, running an awaitable from the test
// thread, a booted application state, and a dispatcher whose answers and channel messages the test can read.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "app/bootstrap.h"
#include "app/dispatch.h"
#include "app_state/app_state.h"
#include "core/runtime.h"
#include "support/temp_dir.h"

namespace vesk::app::testing_support {

template <class T>
T run_sync(Runtime& runtime, asio::awaitable<T> work) {
  return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
}

// <tmp>/home (the user's home folder), <tmp>/data (the user data folder) and <tmp>/config (the configuration
// folder, where the autostart entry goes).
struct TempHome {
  vesk::testing::TempDir dir;
  std::filesystem::path home = dir / "home";
  std::filesystem::path data = dir / "data";
  std::filesystem::path config = dir / "config";
  std::filesystem::path app_data = data / bootstrap::kAppIdentifier;
  std::filesystem::path cache = app_data / "cache.db";

  TempHome() { std::filesystem::create_directories(home); }
};

// Events the state emitted, in order ("name payload").
struct EventLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;

  EventEmitter emitter() {
    return [this](std::string_view name, std::string payload, EventTarget) -> Result<void> {
      {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(name) + " " + payload);
      }
      changed.notify_all();
      return {};
    };
  }
  // Waits until a line starts with `prefix` (checked on every event); the timeout only bounds a failure.
  bool wait_for_prefix(std::string_view prefix, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    });
  }
};

inline Result<app_state::AppState> boot(Runtime& runtime, const TempHome& temp, EventEmitter emit = {}) {
  return run_sync(runtime, bootstrap::bootstrap(bootstrap::AppHandle{temp.data, temp.home, &runtime, std::move(emit)},
                                                temp.config));
}

// A dispatcher over a booted state; call() waits for the envelope (bounded, so a lost answer fails the test).
class DispatchHarness {
 public:
  struct Posted {
    std::uint64_t channel;
    std::uint64_t index;
    std::string message;
    std::uint64_t page = 0;
  };

  explicit DispatchHarness(Runtime& runtime)
      : dispatcher_(runtime,
                    [this](std::uint64_t page, std::uint64_t channel, std::uint64_t index,
                           std::string message) -> Result<void> {
                      std::lock_guard lock(mutex_);
                      if (page_gone_) return fail(AppError::io("page gone"));
                      posted_.push_back({channel, index, std::move(message), page});
                      return {};
                    }) {}

  dispatch::Dispatcher& dispatcher() { return dispatcher_; }

  // The envelope text, or "<not handled>" when invoke_handler did not know the name. `page`: the page load the
  // call comes from.
  std::string call(std::string command, nlohmann::json args = nlohmann::json::object(), std::uint64_t page = 0) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    const bool handled = dispatcher_.invoke_handler(
        dispatch::Call{std::move(command), std::move(args),
                       [promise](std::string envelope) { promise->set_value(std::move(envelope)); }, page});
    if (!handled) return "<not handled>";
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "<no answer>";
    return answer.get();
  }

  std::vector<Posted> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  void page_gone() {
    std::lock_guard lock(mutex_);
    page_gone_ = true;
  }

 private:
  std::mutex mutex_;
  std::vector<Posted> posted_;
  bool page_gone_ = false;
  dispatch::Dispatcher dispatcher_;
};

}  // namespace vesk::app::testing_support
