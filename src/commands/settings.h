// The status and settings commands: get_boot_status and get_settings answer from the application state and the
// settings row; get_watcher_status reads the watcher's status list; save_settings stores the settings, applies
// launch at login and restarts the watcher, all under the settings-save lock so saves run one after the other.
#pragma once

#include <functional>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "app_state/boot_status.h"
#include "app_state/watch_status.h"
#include "core/app_error.h"
#include "settings/input.h"
#include "settings/settings.h"

namespace vesk::commands::settings {

// The boot status of this start-up, as a copy. Touches no database and cannot fail.
app_state::BootStatus get_boot_status(const app_state::AppState& state);

// The stored settings (the defaults are stored first when the row is missing). Errors: Store.
asio::awaitable<Result<::vesk::settings::AppSettings>> get_settings(app_state::AppState state);

// Brings the autostart entry in line with `wanted` (blocking: a blocking worker only). Errors: Settings from the
// entry writer. A state without its launch-at-login object is a programming error: std::logic_error.
Result<void> apply_autostart(const app_state::AppState& state, bool wanted);

// The watcher restart of a save: resolves with whether the watch status list changed.
using WatcherStart = std::function<asio::awaitable<Result<bool>>(app_state::AppState)>;

// One save: load the previous settings, store the input (InvalidScanRoot or Store: nothing written), apply
// launch at login when the flag changed (on failure the previous row is written back and the save fails with
// Settings, or with the restore's error), restart the watcher (a failure is one line on standard error, not a
// failed save), send "settings-changed" and, when the status list changed, "watcher:status-changed" (a failed
// send is dropped: the save has taken effect), ask for a tray refresh, and resolve with the stored record.
asio::awaitable<Result<::vesk::settings::AppSettings>> save_settings(app_state::AppState state,
                                                                     ::vesk::settings::SettingsInput input);
// The same with another watcher restart (tests put a failing one in).
asio::awaitable<Result<::vesk::settings::AppSettings>> save_settings(app_state::AppState state,
                                                                     ::vesk::settings::SettingsInput input,
                                                                     WatcherStart restart);

// A copy of the watch status list, in its order. Never fails.
asio::awaitable<Result<app_state::WatcherStatus>> get_watcher_status(app_state::AppState state);

}  // namespace vesk::commands::settings
