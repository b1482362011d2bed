// AppState: the one shared state that bootstrap builds and every command reads. Copies are cheap duplicates:
// they copy the paths and the boot status and share the pool, the watch status list, the watcher supervisor
// slot, the settings-save lock and the cache turns, so there is only ever one of each. The paths and the boot status
// never change after start-up and are read without a lock; the shared members carry their own locks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "app_state/boot_status.h"
#include "app_state/cache_turns.h"
#include "app_state/settings_save_lock.h"
#include "app_state/watch_status.h"
#include "core/channel.h"
#include "core/runtime.h"
#include "store/pool.h"

namespace vesk::watcher {
class WatcherRuntime;  // what one watcher start leaves running (the watcher's own type)
}
namespace vesk::commands {
class LaunchAtLogin;  // the autostart entry writer (the commands' own type), created once by bootstrap
}

namespace vesk::app_state {

// The watch status list: one entry per watched root, written by the watcher, read by get_watcher_status.
struct WatchStatusList {
  mutable std::shared_mutex mutex;
  std::vector<WatchRootStatus> roots;
};

// The watcher supervisor slot: the running watcher, if any. Replacing it drops (and so stops) the previous one.
struct SupervisorSlot {
  std::mutex mutex;
  std::shared_ptr<watcher::WatcherRuntime> runtime;
};

struct AppState {
  std::filesystem::path home_dir;
  std::filesystem::path app_data_dir;
  std::filesystem::path cache_path;
  BootStatus boot_status;
  std::shared_ptr<store::Pool> pool;
  std::shared_ptr<WatchStatusList> watch_status;
  std::shared_ptr<SupervisorSlot> watcher_runtime;
  std::shared_ptr<SettingsSaveLock> settings_save_lock;
  // The turns a cache rebuild and the session writers take (cache_turns.h): the index command and the watcher's
  // session passes share them with rebuild_cache. Never null after create.
  std::shared_ptr<CacheTurns> cache_turns;
  // Launch at login, configured once at start (program path, arguments, autostart folder); only save_settings
  // uses it, under the settings-save lock. Null until bootstrap sets it.
  std::shared_ptr<const commands::LaunchAtLogin> launch_at_login;
  // The process's asynchronous runtime (never null): commands and watcher tasks run on it.
  Runtime* runtime = nullptr;
  // Sends events to the page (broadcast or to the window `main`); emit_app_event drops its failures.
  EventEmitter emit;
  // Asks the tray for one coalesced redraw. The app sets it to the tray's request; the watcher, which may not
  // reach the tray, calls it after a refresh. Empty: nothing to redraw.
  std::function<void(const AppState&)> request_tray_refresh;

  // A new state with an empty watch status list, an empty supervisor slot, a new settings-save lock and new cache
  // turns.
  static AppState create(std::shared_ptr<store::Pool> pool, std::filesystem::path home_dir,
                         std::filesystem::path app_data_dir, std::filesystem::path cache_path, BootStatus boot_status,
                         Runtime& runtime, EventEmitter emit);
};

}  // namespace vesk::app_state
