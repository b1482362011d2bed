// Debounced change routing: the change handler that turns the change layer's batches into watcher messages. It
// reads no file and touches no database. A changed path belongs to the first watch root that contains it; inside
// a `.planning` root the root itself is reported (one message per project per batch), below a session root only
// files with the extension "jsonl" count. The roots are shared with the running watcher, which adds the
// `.planning` folders of projects stored after its start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "store/session_source.h"
#include "watcher/change_watcher.h"
#include "watcher/channel.h"

namespace vesk::watcher {

// One pending map with its window. The project state keys a `.planning` folder, the session state a log file.
struct DebounceState {
  struct Entry {
    std::uint64_t seen_ms = 0;
    std::optional<store::SessionSource> source;
  };
  std::uint64_t window_ms = 500;
  std::map<std::filesystem::path, Entry> pending;
  std::mutex mutex;
};

// The roots a running watcher routes changes for: all watch roots in order (the handler's list) and those watched
// natively (the ones an error without paths moves to polling). Grown and shrunk when stored projects change.
struct WatchedRoots {
  mutable std::shared_mutex mutex;
  std::vector<std::filesystem::path> all;
  std::vector<std::filesystem::path> native;

  std::vector<std::filesystem::path> all_copy() const;
  std::vector<std::filesystem::path> native_copy() const;
};

// Sends one message; false when the receiving end is gone (the message is dropped).
using MessageSender = std::function<bool(const WatcherMessage&)>;

struct ChangeRouter {
  std::shared_ptr<WatchedRoots> roots;
  std::shared_ptr<DebounceState> projects;
  std::shared_ptr<DebounceState> sessions;
  MessageSender send;
};

// The system clock in milliseconds since the Unix epoch, 0 before it.
std::uint64_t handler_now_ms();

// One call of the handler at `now_ms`: errors pass on as one Errors message; events are recorded, then every due
// project entry is sent (path order), then every due session entry.
void on_debounced_events(const ChangeRouter& router, DebounceResult result, std::uint64_t now_ms);
void on_debounced_events(const ChangeRouter& router, DebounceResult result);

// "claude" for a root whose text contains ".claude/projects", "codex" for ".codex/sessions", else none.
std::optional<store::SessionSource> session_source_of_root(const std::filesystem::path& root);

}  // namespace vesk::watcher
