// Our file-change layer: recursive folder watches whose changes arrive debounced, behind the three operations the
// watcher start uses (create, watch a folder, stop) plus the removal a project that left the cache needs. The
// Linux form is `InotifyWatcher` (inotify_watcher.h); tests swap in a fake through `ChangeWatcherFactory`. Error
// texts are worded for the watch-error classification (never the word "inotify": that reads as a watch limit).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/app_error.h"

namespace vesk::watcher {

// Changed paths, delivered once they have been pending for the debounce timeout. The inotify form puts one path in
// each event; the routing reads every path of every event.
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

}  // namespace vesk::watcher
