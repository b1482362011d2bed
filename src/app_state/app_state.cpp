// AppState construction.
#include "app_state/app_state.h"

#include <utility>

namespace vesk::app_state {

// Builds the shared members once, so that copies of the returned state point at the same objects.
// The autostart writer and the tray request are not set here and stay empty until assigned later.
// The runtime is borrowed and must outlive every copy.
AppState AppState::create(std::shared_ptr<store::Pool> pool, std::filesystem::path home_dir,
                          std::filesystem::path app_data_dir, std::filesystem::path cache_path, BootStatus boot_status,
                          Runtime& runtime, EventEmitter emit) {
  AppState state;
  state.home_dir = std::move(home_dir);
  state.app_data_dir = std::move(app_data_dir);
  state.cache_path = std::move(cache_path);
  state.boot_status = std::move(boot_status);
  state.pool = std::move(pool);
  state.watch_status = std::make_shared<WatchStatusList>();
  state.watcher_runtime = std::make_shared<SupervisorSlot>();
  state.settings_save_lock = std::make_shared<SettingsSaveLock>(runtime.executor());
  // Takes no executor, unlike the settings-save lock: each waiting call brings its own.
  state.cache_turns = std::make_shared<CacheTurns>();
  state.runtime = &runtime;
  state.emit = std::move(emit);
  return state;
}

}  // namespace vesk::app_state
