// AppState construction and the settings-save lock.
#include "app_state.h"

#include <asio/use_awaitable.hpp>

namespace vesk::app_state {

// The slot is the lock: putting a value in takes it, and a caller that finds no room is suspended
// without blocking its thread. The Guard is made only after the send succeeds; a failed send
// throws, leaving nothing to release.
asio::awaitable<SettingsSaveLock::Guard> SettingsSaveLock::acquire() {
  co_await slot_.async_send(asio::error_code{}, true, asio::use_awaitable);
  co_return Guard(this);
}

void SettingsSaveLock::release() {
  // Taking the value out makes room for a waiting send. This never waits, and the handler ignores
  // the value because only its presence matters.
  slot_.try_receive([](asio::error_code, bool) {});
}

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
  // Only the address is kept, so the runtime must outlive this state and its copies.
  state.runtime = &runtime;
  state.emit = std::move(emit);
  return state;
}

}  // namespace vesk::app_state
