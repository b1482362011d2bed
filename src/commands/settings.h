// The status and settings commands: get_boot_status and get_settings answer from the application state and the
// settings row; get_watcher_status reads the watcher's status list; save_settings refuses until it lands.
#pragma once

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

// Not available yet: Io "not available yet".
asio::awaitable<Result<::vesk::settings::AppSettings>> save_settings(app_state::AppState state,
                                                                     ::vesk::settings::SettingsInput input);
// A copy of the watch status list, in its order. Never fails.
asio::awaitable<Result<app_state::WatcherStatus>> get_watcher_status(app_state::AppState state);

}  // namespace vesk::commands::settings
