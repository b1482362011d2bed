// The watcher channel: WatcherMessage and the bounded queue (128 messages) between the change handler, which runs
// on the change layer's own thread, and the event task on the asynchronous runtime. asio's concurrent channel has
// no blocking send for a thread outside asio, so the sender tries and, when the channel is full, waits for the
// receiver's "room" signal or for close(), which wakes it and makes every later send fail quietly.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "store/session_source.h"
#include "watcher/change_watcher.h"

namespace vesk::watcher {

struct ProjectChanged {
  std::filesystem::path planning_folder;
  friend bool operator==(const ProjectChanged&, const ProjectChanged&) = default;
};
struct SessionFileChanged {
  std::filesystem::path path;
  store::SessionSource source = store::SessionSource::Claude;
  friend bool operator==(const SessionFileChanged&, const SessionFileChanged&) = default;
};
struct Errors {
  std::vector<WatchError> errors;
  friend bool operator==(const Errors&, const Errors&) = default;
};
using WatcherMessage = std::variant<ProjectChanged, SessionFileChanged, Errors>;

inline constexpr std::size_t kWatcherChannelCapacity = 128;

class WatcherChannel {
 public:
  WatcherChannel(asio::any_io_executor executor, std::size_t capacity = kWatcherChannelCapacity);

  // Blocking send from a plain thread: waits while the channel is full. False once the channel is closed.
  bool send(const WatcherMessage& message);
  // The next message, or none once the channel is closed (or the waiting task is cancelled).
  asio::awaitable<std::optional<WatcherMessage>> receive();
  // Wakes a waiting sender and a waiting receiver; every later send fails.
  void close();
  bool closed() const;

 private:
  asio::experimental::concurrent_channel<void(asio::error_code, WatcherMessage)> channel_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  bool closed_ = false;
};

}  // namespace vesk::watcher
