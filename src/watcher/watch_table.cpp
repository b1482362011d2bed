// The inotify watch table (see the header).
#include "watcher/watch_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "watcher/overflow.h"

namespace vesk::watcher {

namespace fs = std::filesystem;

namespace {

// Folder trees are walked with an explicit stack, and each folder is watched before it is listed,
// so entries made in between show up in the listing or as events. add_tree does this for a new
// root, for a folder that appears and for the rebuild after an overflow; the three differ in the
// table they fill and in what they report. apply looks up an event's descriptor in watches_ to get
// the path and the root, while roots_ keeps the descriptor of each root's own folder so that its
// loss can be recognised.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The character after the prefix must be a slash or the end: "/p/ab" does not lie under "/p/a",
// but "/p/a/b" and "/p/a" itself do.
bool has_prefix(const std::string& path, const std::string& prefix) {
  return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
         (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool gone_meanwhile(int error) {
  return error == ENOENT || error == ENOTDIR;
}

}  // namespace

std::string watch_error_text(int error) {
  // The system's text for ENOSPC speaks of device space, whereas inotify_add_watch returns it when
  // the user's watch limit is used up.
  if (error == ENOSPC) return "watch limit reached (No space left on device)";
  return std::strerror(error);
}

std::optional<int> WatchTable::add_root(const fs::path& root) {
  const int id = next_root_++;
  roots_.emplace(id, Root{root, -1});
  // The walk fills its own table, so a failure leaves an exact list of the descriptors it
  // obtained.
  Table added;
  std::vector<fs::path> unreported;
  auto err = add_tree(id, Pending{root, std::nullopt}, true, Report::Nothing, added, 0, unreported);
  for (const auto& [wd, watch] : added) {
    if (watch.path == root) roots_[id].wd = wd;
    watches_.insert_or_assign(wd, watch);
  }
  if (!err) return std::nullopt;
  // A root that cannot be watched completely is polled as a whole: drop what was added for it, but keep a watch
  // that another root shares (inotify gives one folder one descriptor).
  roots_.erase(id);
  for (const auto& [wd, watch] : added) {
    bool shared = false;
    for (const auto& [other_id, other] : roots_) shared = shared || other.wd == wd;
    if (!shared) {
      inotify_rm_watch(fd_, wd);
      watches_.erase(wd);
    }
  }
  return err;
}

void WatchTable::remove_root(const fs::path& root) {
  for (auto it = roots_.begin(); it != roots_.end();) {
    if (it->second.path != root) {
      ++it;
      continue;
    }
    const int id = it->first;
    it = roots_.erase(it);
    for (auto w = watches_.begin(); w != watches_.end();) {
      if (w->second.root_id == id) {
        inotify_rm_watch(fd_, w->first);
        w = watches_.erase(w);
      } else {
        ++w;
      }
    }
  }
}

std::optional<int> WatchTable::add_tree(int root_id, Pending top, bool top_is_root, Report report, Table& table,
                                        std::int64_t logs_since_ms, std::vector<fs::path>& changed) {
  std::vector<Pending> stack;
  stack.push_back(std::move(top));
  bool first = true;
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    const fs::path& dir = next.dir;
    const bool follow = first && top_is_root;  // only a root may be a link
    const bool was_first = std::exchange(first, false);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      const int err = errno;
      if (!follow && err == ELOOP) {
        if (was_first) return ENOTDIR;  // a link where a folder appeared: nothing to watch
        continue;
      }
      if (was_first) return err;
      if (gone_meanwhile(err)) continue;  // gone since its listing
      return err;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      continue;
    }
    // After fdopendir the descriptor belongs to the listing, so closedir releases both on every
    // way out of this turn.
    struct Closer {
      DIR* dir;
      ~Closer() { ::closedir(dir); }
    } closer{listing};
    struct stat self {};
    if (::fstat(fd, &self) != 0) continue;
    // Reached through a link swapped in above it: this is not the folder the listing named.
    if (next.parent) {
      struct stat up {};
      if (::fstatat(fd, "..", &up, 0) != 0 || std::pair(up.st_dev, up.st_ino) != *next.parent) continue;
    }
    const std::uint32_t mask = kMask | (follow ? 0U : static_cast<std::uint32_t>(IN_DONT_FOLLOW));
    const int wd = inotify_add_watch(fd_, dir.c_str(), mask);
    if (wd < 0) {
      const int err = errno;
      if (was_first) return err;
      if (gone_meanwhile(err) || err == ELOOP) continue;  // gone or replaced since its listing
      return err;
    }
    // The watch went by path: it must have reached the folder this descriptor holds.
    struct stat now {};
    if ((follow ? ::stat(dir.c_str(), &now) : ::lstat(dir.c_str(), &now)) != 0 || now.st_dev != self.st_dev ||
        now.st_ino != self.st_ino) {
      // inotify gives a folder that is already watched its existing descriptor, so wd may belong
      // to an entry in use; only one unknown to both tables is taken back.
      if (!table.contains(wd) && !watches_.contains(wd)) inotify_rm_watch(fd_, wd);
      if (was_first) return ENOENT;
      continue;
    }
    table.insert_or_assign(wd, Watch{dir, root_id, self.st_dev, self.st_ino});
    if (before_listing_) before_listing_(dir);
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      fs::path child = dir / entry->d_name;
      unsigned char type = entry->d_type;
      // Some filesystems leave d_type unset. What matters below is only folder or not, so DT_REG
      // stands for everything else, links included.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (report == Report::Everything) {
        changed.push_back(child);
      } else if (report == Report::MissedLogs && type != DT_DIR && overflow::is_log_name(name)) {
        // Flags of 0 follow a link, so a linked log is judged by its target's time. 1700000000 s
        // and 250000000 ns give 1700000000250 ms, and a time equal to logs_since_ms is still
        // reported.
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, 0) == 0 &&
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 >= logs_since_ms) {
          changed.push_back(child);
        }
      }
      if (type == DT_DIR) stack.push_back(Pending{std::move(child), std::pair(self.st_dev, self.st_ino)});
    }
  }
  return std::nullopt;
}

void WatchTable::drop_subtree(const std::string& prefix) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (has_prefix(it->second.path.native(), prefix)) {
      inotify_rm_watch(fd_, it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

void WatchTable::root_gone(int root_id, Findings& out) {
  auto it = roots_.find(root_id);
  if (it == roots_.end()) return;
  fs::path path = it->second.path;
  roots_.erase(it);
  drop_subtree(path.native());
  out.errors.push_back(WatchError{std::strerror(ENOENT), {std::move(path)}});
}

void WatchTable::apply(const inotify_event& event, Findings& out) {
  if (event.mask & IN_Q_OVERFLOW) {
    out.overflow = true;
    return;
  }
  auto found = watches_.find(event.wd);
  // Events still queued for a dropped watch, including the IN_IGNORED that follows
  // inotify_rm_watch, find no entry and end here.
  if (found == watches_.end()) return;
  const int root_id = found->second.root_id;
  const std::pair<dev_t, ino_t> folder(found->second.dev, found->second.ino);
  if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
    // A root that went away (deleted, moved, unmounted) must be reported: nothing arrives for it any more.
    for (auto it = roots_.begin(); it != roots_.end();) {
      const auto next = std::next(it);
      if (it->second.wd == event.wd) root_gone(it->first, out);
      it = next;
    }
    // For a folder below a root, the entry stays after IN_DELETE_SELF until the kernel's
    // IN_IGNORED says that the descriptor is finished.
    if (event.mask & IN_IGNORED) watches_.erase(event.wd);
    return;
  }
  fs::path path = found->second.path;
  // An event about the watched folder itself carries no name, so path stays the folder's own.
  if (event.len > 0 && event.name[0] != '\0') path /= event.name;
  out.changed.push_back(path);
  if (!(event.mask & IN_ISDIR)) return;
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
    // The pair in folder identifies where the event came from; add_tree skips the new folder if
    // its parent is no longer that one.
    auto err = add_tree(root_id, Pending{path, folder}, false, Report::Everything, watches_, 0, out.changed);
    if (err && !gone_meanwhile(*err)) {
      if (auto root = roots_.find(root_id); root != roots_.end()) {
        out.errors.push_back(WatchError{watch_error_text(*err), {root->second.path}});
      }
    }
  } else if (event.mask & IN_MOVED_FROM) {
    // inotify watches follow a folder when it moves and would go on reporting under the old path.
    // If it lands below a watched folder, IN_MOVED_TO has it walked again under the new one.
    drop_subtree(path.native());
  }
}

void WatchTable::resync(std::int64_t last_drain_ms, Findings& out) {
  const std::int64_t since = overflow::logs_missed_since(last_drain_ms);
  Table fresh;
  std::vector<int> gone;
  for (auto& [id, root] : roots_) {
    const auto report = overflow::report_for_root(root.path);
    auto err = add_tree(id, Pending{root.path, std::nullopt}, true,
                        report == overflow::RootReport::Root ? Report::Nothing : Report::MissedLogs, fresh, since,
                        out.changed);
    if (err) {
      if (gone_meanwhile(*err)) {
        // Only noted here, since root_gone erases from roots_, which this loop is walking.
        gone.push_back(id);
      } else {
        out.errors.push_back(WatchError{watch_error_text(*err), {root.path}});
      }
      continue;
    }
    for (const auto& [wd, watch] : fresh) {
      if (watch.path == root.path) root.wd = wd;
    }
    if (report == overflow::RootReport::Root) out.changed.push_back(root.path);
  }
  for (const auto& [wd, watch] : watches_) {
    // Folders still there kept their descriptor during the walk: with 3, 5 and 7 before and 3, 5
    // and 9 in fresh, only 7 is removed.
    if (!fresh.contains(wd)) inotify_rm_watch(fd_, wd);
  }
  watches_ = std::move(fresh);
  // This has to follow the swap, because root_gone drops folders from watches_.
  for (int id : gone) root_gone(id, out);
}

std::size_t WatchTable::table_bytes() const {
  // Node, key, value and bucket of each entry, plus the path text that does not fit the small-string buffer.
  std::size_t bytes = watches_.bucket_count() * sizeof(void*);
  for (const auto& [wd, watch] : watches_) {
    bytes += sizeof(void*) * 2 + sizeof(int) + sizeof(Watch);
    // A path of 15 characters adds nothing; one of 20 with capacity 20 adds 21, the extra byte
    // being the terminator.
    if (watch.path.native().size() > 15) bytes += watch.path.native().capacity() + 1;
  }
  return bytes;
}

}  // namespace vesk::watcher
