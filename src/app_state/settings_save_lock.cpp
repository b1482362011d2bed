// The settings-save lock: one slot of a channel is the token.
#include "app_state/settings_save_lock.h"

#include <asio/use_awaitable.hpp>

namespace vesk::app_state {

asio::awaitable<SettingsSaveLock::Guard> SettingsSaveLock::acquire() {
  co_await slot_.async_send(asio::error_code{}, true, asio::use_awaitable);
  co_return Guard(this);
}

void SettingsSaveLock::release() {
  slot_.try_receive([](asio::error_code, bool) {});
}

}  // namespace vesk::app_state
