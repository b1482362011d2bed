// The inotify watch table: inotify watches single folders, so every folder below a root gets its own watch, and
// this table maps each watch descriptor back to its folder and root. A folder that appears is watched at once and
// its contents reported (they can be written before the watch exists); links below a root are not followed, the
// root itself may be one. A folder is opened once, without following a link, and everything about it is taken from
// that descriptor: it must sit in the folder it was found in, its watch must be on it, and its listing is read
// through it, so a link swapped in on the way is never listed or watched. Not thread-safe: the change layer calls
// it under its own lock, and it only reports what changed; the debouncer decides when that is delivered.
#pragma once

#include <sys/inotify.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "watcher/change_watcher.h"

namespace vesk::watcher {

// The text of a failed watch, worded for the watch-error classification: ENOSPC says watch limit, every other
// errno the system's text ("Permission denied", "Too many open files").
std::string watch_error_text(int error);

class WatchTable {
 public:
  // What the table found: paths to hand to the debouncer and errors to deliver (a root that went away).
  struct Findings {
    std::vector<std::filesystem::path> changed;
    std::vector<WatchError> errors;
    bool overflow = false;  // the kernel dropped events: the caller runs resync()
  };

  // `inotify_fd` stays owned by the caller and must outlive the table.
  explicit WatchTable(int inotify_fd) : fd_(inotify_fd) {}

  // Watches `root` and every folder below it. On failure (the errno of the root's watch, or of a folder below that
  // failed for another reason than going away meanwhile) nothing stays watched for this root.
  std::optional<int> add_root(const std::filesystem::path& root);
  // Drops the watches of every root added with this path.
  void remove_root(const std::filesystem::path& root);

  // One kernel event: the changed path, watches for a folder that appeared (its contents reported), watches dropped
  // for one moved away, and an error naming a root that was deleted, moved or unmounted.
  void apply(const inotify_event& event, Findings& out);
  // After an overflow: every watch rebuilt from the folders as they are now, and what may have been missed
  // reported by the overflow rules (overflow.h), `last_drain_ms` being when the queue was last read empty.
  void resync(std::int64_t last_drain_ms, Findings& out);

  std::size_t watch_count() const { return watches_.size(); }
  // An estimate of the memory the table takes.
  std::size_t table_bytes() const;

  // Called with each folder's path once its watch is added, before it is listed: lets a test change the tree at
  // exactly that moment.
  void set_before_listing(std::function<void(const std::filesystem::path&)> hook) { before_listing_ = std::move(hook); }

 private:
  struct Watch {
    std::filesystem::path path;
    int root_id = 0;
    dev_t dev = 0;  // the folder watched, as its descriptor showed it
    ino_t ino = 0;
  };
  struct Root {
    std::filesystem::path path;
    int wd = -1;
  };
  // What a folder walk reports besides adding watches.
  enum class Report { Nothing, Everything, MissedLogs };
  using Table = std::unordered_map<int, Watch>;

  // A folder still to be watched and listed, and the folder it was found in (none for a root).
  struct Pending {
    std::filesystem::path dir;
    std::optional<std::pair<dev_t, ino_t>> parent;
  };

  std::optional<int> add_tree(int root_id, Pending top, bool top_is_root, Report report, Table& table,
                              std::int64_t logs_since_ms, std::vector<std::filesystem::path>& changed);
  void drop_subtree(const std::string& prefix);
  void root_gone(int root_id, Findings& out);

  int fd_;
  Table watches_;
  std::map<int, Root> roots_;
  int next_root_ = 1;
  std::function<void(const std::filesystem::path&)> before_listing_;
};

}  // namespace vesk::watcher
