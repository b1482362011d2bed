// The watcher channel (see the header for why sending is ours).
#include "watcher/channel.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace vesk::watcher {

WatcherChannel::WatcherChannel(asio::any_io_executor executor, std::size_t capacity)
    : channel_(std::move(executor), capacity) {}

bool WatcherChannel::send(const WatcherMessage& message) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (closed_) return false;
    if (channel_.try_send(asio::error_code{}, message)) return true;
    // The receiver signals under the mutex after every receive, so no signal falls between the try and the wait.
    room_.wait(lock);
  }
}

asio::awaitable<std::optional<WatcherMessage>> WatcherChannel::receive() {
  auto [ec, message] = co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  { std::lock_guard lock(mutex_); }
  room_.notify_all();
  if (ec) co_return std::nullopt;
  co_return std::move(message);
}

void WatcherChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  room_.notify_all();
  channel_.close();
}

bool WatcherChannel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace vesk::watcher
