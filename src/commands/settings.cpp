// Status and settings commands. save_settings holds the settings-save lock from its first load to its answer;
// nothing else takes it. Launch at login runs on a blocking worker; its failures put the previous row back.
#include "commands/settings.h"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "commands/launch_at_login.h"
#include "core/events.h"
#include "tray/service.h"
#include "watcher/service.h"
#include "watcher/watch_status.h"

namespace vesk::commands::settings {

namespace {

using ::vesk::settings::AppSettings;
using ::vesk::settings::SettingsInput;

// apply_autostart on a blocking worker. A task that does not complete (it threw) becomes Settings
// "autostart task failed: " and the task's text; apply_autostart's own failure comes back unchanged.
asio::awaitable<Result<void>> apply_autostart_task(const app_state::AppState& state, bool wanted) {
  auto work = [&state, wanted]() -> Result<Result<void>> {
    try {
      return apply_autostart(state, wanted);
    } catch (const std::exception& e) {
      return fail(AppError::settings(e.what()));
    } catch (...) {
      return fail(AppError::settings("Panic"));
    }
  };
  auto outcome = co_await state.runtime->blocking(std::move(work));
  if (!outcome) co_return fail(AppError::settings("autostart task failed: " + outcome.error().display()));
  co_return std::move(*outcome);
}

// Sends one event in its tagged form. The page only loses a refetch hint when the send fails, and the save it
// reports on has already taken effect, so a failure is dropped.
void send_tagged(const app_state::AppState& state, const events::AppEvent& event) {
  if (!state.emit) return;
  (void)state.emit(events::event_name(event), events::to_json(event), EventTarget::Broadcast);
}

}  // namespace

app_state::BootStatus get_boot_status(const app_state::AppState& state) {
  return state.boot_status;
}

asio::awaitable<Result<AppSettings>> get_settings(app_state::AppState state) {
  co_return co_await ::vesk::settings::load_settings(*state.pool, state.home_dir);
}

Result<void> apply_autostart(const app_state::AppState& state, bool wanted) {
  if (!state.launch_at_login) throw std::logic_error("launch at login is not set up");
  return wanted ? state.launch_at_login->enable() : state.launch_at_login->disable();
}

asio::awaitable<Result<AppSettings>> save_settings(app_state::AppState state, SettingsInput input) {
  // A named local: g++ 12 destroys a temporary with a destructor inside a co_await expression twice.
  WatcherStart restart = [](app_state::AppState s) { return watcher::service::start_watcher(std::move(s)); };
  co_return co_await save_settings(std::move(state), std::move(input), std::move(restart));
}

asio::awaitable<Result<AppSettings>> save_settings(app_state::AppState state, SettingsInput input,
                                                   WatcherStart restart) {
  auto guard = co_await state.settings_save_lock->acquire();

  auto previous = co_await ::vesk::settings::load_settings(*state.pool, state.home_dir);
  if (!previous) co_return fail(previous.error());

  auto saved = co_await ::vesk::settings::store_settings(*state.pool, state.home_dir, std::move(input));
  if (!saved) co_return fail(saved.error());

  if (saved->autostart_enabled != previous->autostart_enabled) {
    auto applied = co_await apply_autostart_task(state, saved->autostart_enabled);
    if (!applied) {
      // Back to the row as it was read: unchecked, so a root that went stale since cannot half-fail the restore.
      auto restored = co_await ::vesk::settings::store_settings_unchecked(*state.pool, *previous);
      if (!restored) co_return fail(restored.error());
      co_return fail(applied.error());
    }
  }

  bool status_changed = false;
  auto restarted = co_await restart(state);
  if (restarted) {
    status_changed = *restarted;
  } else {
    std::cerr << ("watcher restart failed after settings save: " + restarted.error().display() + "\n") << std::flush;
  }

  send_tagged(state, events::SettingsChanged{});
  if (status_changed) send_tagged(state, events::WatcherStatusChanged{});
  tray::service::request_tray_refresh(state);
  co_return std::move(*saved);
}

asio::awaitable<Result<app_state::WatcherStatus>> get_watcher_status(app_state::AppState state) {
  co_return app_state::WatcherStatus{watcher::service::read_status(*state.watch_status)};
}

}  // namespace vesk::commands::settings
