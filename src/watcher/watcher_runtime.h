// WatcherRuntime: what one watcher start leaves running in the supervisor slot (the change layer, the channel, the
// routed roots, the polling list and the two tasks), and `watch_or_poll`, the one way a root joins a watcher: the
// start asks it for every watch root, the project sync for every project stored since.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/strand.hpp>

#include "app_state/app_state.h"
#include "app_state/watch_status.h"
#include "watcher/change_watcher.h"
#include "watcher/channel.h"
#include "watcher/polling.h"
#include "watcher/routing.h"

namespace vesk::watcher {

// How one root is followed after asking the change layer: its status entry, and whether it is watched natively
// (else it is to be polled, the status saying why).
struct RootWatch {
  app_state::WatchRootStatus status;
  bool native = false;
};

// Asks `watcher` to watch `root`; a failure becomes a polling entry whose category classifies the error's text.
RootWatch watch_or_poll(ChangeWatcher& watcher, const std::filesystem::path& root);

// One long-running task of a runtime: aborting sets its flag (checked after every await) and emits a terminal
// cancellation on its strand, so a wait in progress ends at once.
struct TaskHandle {
  std::shared_ptr<std::atomic<bool>> aborted;
  std::shared_ptr<asio::cancellation_signal> signal;
  std::optional<asio::strand<asio::any_io_executor>> strand;
  void abort() const;
};

// Destroying it aborts the event task, aborts the polling task, closes the channel (a sender waiting for room
// wakes and fails) and stops the change layer without joining its thread.
class WatcherRuntime {
 public:
  WatcherRuntime() = default;
  WatcherRuntime(const WatcherRuntime&) = delete;
  WatcherRuntime& operator=(const WatcherRuntime&) = delete;
  ~WatcherRuntime();

  // Brings the watched `.planning` folders in line with the stored projects: new ones are watched (or polled when
  // that fails), those of projects no longer stored are dropped. True when the status list changed.
  bool sync_projects(const std::vector<std::filesystem::path>& stored_planning, app_state::WatchStatusList& status);

  std::shared_ptr<ChangeWatcher> watcher;
  std::shared_ptr<WatcherChannel> channel;
  std::shared_ptr<WatchedRoots> roots;
  std::shared_ptr<runtime::PollingRoots> polling;
  TaskHandle event_task;
  TaskHandle polling_task;

 private:
  std::mutex sync_mutex_;
};

}  // namespace vesk::watcher
