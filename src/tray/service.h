// The tray service: coalesced refreshes (one waiting task, 250 ms after the first request), the menu actions as
// tasks, and the hand-over of every result to the desktop side, which runs it on the window thread. Each refresh
// takes a generation number before it loads; a result is handed over only when its number is above the last one
// handed over, so of two overlapping refreshes the older result can never replace the newer one.
// The process has one service (the tray icon is one per process); tests make their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "core/app_error.h"
#include "tray/actions.h"
#include "tray/data.h"

namespace vesk::tray {

// What the tray needs of the desktop. post() may be called from any thread; everything else runs only inside
// work given to post() (the window thread).
class TrayDesktop {
 public:
  virtual ~TrayDesktop() = default;
  virtual void post(std::function<void()> work) = 0;
  virtual WindowHost& window() = 0;
  // Puts the text on the clipboard; failures are dropped.
  virtual void write_clipboard(const std::string& text) = 0;
  // Ends the program with `code` (Quit).
  virtual void exit(int code) = 0;
  // Replaces picture, tooltip and menu of the tray icon. Io with the platform's text.
  virtual Result<void> apply(const TrayVisuals& visuals, const TrayMenu& menu) = 0;
};

// Settings and project rows on one pooled connection, then build_tray_data.
asio::awaitable<Result<TrayData>> load_tray_data(app_state::AppState state);

class TrayService {
 public:
  using Loader = std::function<asio::awaitable<Result<TrayData>>(app_state::AppState)>;

  explicit TrayService(std::chrono::milliseconds delay = std::chrono::milliseconds(250), Loader loader = {});
  TrayService(const TrayService&) = delete;
  TrayService& operator=(const TrayService&) = delete;

  // The tray icon now exists: refreshes and actions reach it through `desktop`.
  void install(std::shared_ptr<TrayDesktop> desktop);
  std::shared_ptr<TrayDesktop> desktop() const;

  // Any thread. Starts a refresh task unless one is already waiting.
  void request_refresh(const app_state::AppState& state);
  // The refresh task: wait, clear the flag, take a generation, load, hand the result over.
  asio::awaitable<void> refresh(app_state::AppState state);

  // Window thread. Starts handle_menu_action for `id` on the runtime and returns at once.
  void on_menu_event(const app_state::AppState& state, std::string id);
  asio::awaitable<void> handle_menu_action(app_state::AppState state, std::string id);

  // Refresh tasks started so far (for tests and the benchmark).
  std::uint64_t refreshes_started() const { return started_.load(); }
  // The generation of the last result handed to the desktop (0: none).
  std::uint64_t last_published() const;

 private:
  void publish(std::uint64_t generation, TrayVisuals visuals, TrayMenu menu);

  std::chrono::milliseconds delay_;
  Loader loader_;
  std::atomic<bool> refresh_pending_{false};
  std::atomic<std::uint64_t> started_{0};
  std::atomic<std::uint64_t> next_generation_{0};
  mutable std::mutex mutex_;  // guards desktop_ and last_published_
  std::shared_ptr<TrayDesktop> desktop_;
  std::uint64_t last_published_ = 0;
};

// The process's tray service (the one the scans, the watcher and the settings save ask).
TrayService& process_tray();

namespace service {

// Installs `desktop` as the tray icon of the process and asks for the first refresh.
void setup_tray(const app_state::AppState& state, std::shared_ptr<TrayDesktop> desktop);

// Asks for one coalesced tray redraw 250 ms later. Any thread, any number of times.
void request_tray_refresh(const app_state::AppState& state);

}  // namespace service

}  // namespace vesk::tray
