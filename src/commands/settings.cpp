// Status and settings commands.
#include "commands/settings.h"

#include "watcher/status.h"

namespace vesk::commands::settings {

app_state::BootStatus get_boot_status(const app_state::AppState& state) {
  return state.boot_status;
}

asio::awaitable<Result<::vesk::settings::AppSettings>> get_settings(app_state::AppState state) {
  co_return co_await ::vesk::settings::load_settings(*state.pool, state.home_dir);
}

asio::awaitable<Result<::vesk::settings::AppSettings>> save_settings(app_state::AppState,
                                                                     ::vesk::settings::SettingsInput) {
  co_return fail(AppError::io("not available yet"));
}

asio::awaitable<Result<app_state::WatcherStatus>> get_watcher_status(app_state::AppState state) {
  co_return app_state::WatcherStatus{watcher::service::read_status(*state.watch_status)};
}

}  // namespace vesk::commands::settings
