// Our file-change layer: recursive folder watches with a debouncer, behind the three operations the watcher start
// uses (create, watch a folder, stop) plus the removal a project that left the cache needs. The Linux form sits on
// inotify with recursion of our own; tests swap in a fake through `ChangeWatcherFactory`. Error texts are worded
// for the watch-error classification (never the word "inotify": that reads as a watch limit).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/app_error.h"

namespace vesk::watcher {

// One changed path, delivered once it has been pending for the debounce timeout.
struct DebouncedEvent {
  std::vector<std::filesystem::path> paths;
  friend bool operator==(const DebouncedEvent&, const DebouncedEvent&) = default;
};

// A failure of the native watcher: its display text and the roots it concerns (empty: every root).
struct WatchError {
  std::string text;
  std::vector<std::filesystem::path> paths;
  friend bool operator==(const WatchError&, const WatchError&) = default;
};

// What the handler receives per call: a batch of events or a list of errors, never both.
using DebounceResult = std::variant<std::vector<DebouncedEvent>, std::vector<WatchError>>;
using ChangeHandler = std::function<void(DebounceResult)>;

class ChangeWatcher {
 public:
  virtual ~ChangeWatcher() = default;
  // Watches the folder and everything below it. Errors: Io with the reason ("Permission denied", "watch limit
  // reached (No space left on device)", "… not supported …" for network file systems, the system's text).
  virtual Result<void> watch(const std::filesystem::path& root) = 0;
  // Drops the watches of one root given to watch(); an unknown root is ignored.
  virtual void unwatch(const std::filesystem::path& root) = 0;
  // Releases every watch and ends the reader without waiting for it; the handler is not called afterwards.
  virtual void stop() = 0;
};

using ChangeWatcherFactory =
    std::function<Result<std::shared_ptr<ChangeWatcher>>(std::chrono::milliseconds timeout, ChangeHandler handler)>;

// The inotify form. One instance per watcher; one reader thread polls it together with an eventfd for stop. The
// reader sleeps without timeout while nothing is pending and checks for due paths every quarter of the timeout
// otherwise. A path is delivered `timeout` after its first change since its last delivery, so a file that keeps
// changing is still delivered once per timeout.
class InotifyWatcher final : public ChangeWatcher {
 public:
  struct Impl;

  // Errors: Io with the system's text ("Too many open files" when no instance can be had).
  static Result<std::shared_ptr<InotifyWatcher>> create(std::chrono::milliseconds timeout, ChangeHandler handler);
  ~InotifyWatcher() override;

  Result<void> watch(const std::filesystem::path& root) override;
  void unwatch(const std::filesystem::path& root) override;
  void stop() override;

  // Test and benchmark hooks. A paused reader leaves the kernel queue alone (so a test can overflow it).
  void set_reader_paused(bool paused);
  // Folders watched now, and an estimate of the memory their table takes.
  std::size_t watch_count() const;
  std::size_t table_bytes() const;
  // Runs the re-sync that a queue overflow triggers, on the caller's thread; what it finds is delivered as usual.
  void resync_now();

 private:
  explicit InotifyWatcher(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

ChangeWatcherFactory inotify_factory();

// True for file systems that accept a watch but never hear changes made on another machine (NFS, SMB/CIFS, 9p,
// FUSE network mounts and the like), by statfs type.
bool is_network_file_system(long statfs_type);

}  // namespace vesk::watcher
