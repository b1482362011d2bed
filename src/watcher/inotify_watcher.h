// The inotify form of the change layer: the watch table (watch_table.h) and the debouncer (debouncer.h) driven by
// one reader thread, which polls the inotify descriptor together with an eventfd for stop. The reader sleeps
// without timeout while nothing is pending and asks the debouncer for due paths every tick otherwise. Everything
// the reader touches is owned by `Impl`, which that thread shares: stop() never joins it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "core/app_error.h"
#include "watcher/change_watcher.h"

namespace vesk::watcher {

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
