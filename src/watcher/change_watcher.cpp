// The inotify change layer. The table (wd → folder) is ours: inotify watches single folders, so every folder below
// a root gets its own watch, and a folder that appears is watched at once and its contents reported (they can be
// written before the watch exists). Links below a root are not followed. Everything the reader thread touches is
// owned by `Impl`, which that thread shares: stop() never joins it.
#include "watcher/change_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vesk::watcher {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Turns kernel events into debounced path reports and watch errors. One detached thread polls;
// read_events() hands the records to handle(), which updates the watch table and marks paths as
// pending, and deliver_due() later passes the due ones to the handler. Calls from other threads
// edit the same tables, so `mutex` guards them, and it is released before the handler runs. When
// the kernel queue overflows, resync() rebuilds the table from disk. The descriptors live until
// the last holder of Impl lets go.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Texts the classification reads right: ENOSPC must say watch limit, EMFILE too many open files.
std::string errno_text(int err) {
  if (err == ENOSPC) return "watch limit reached (No space left on device)";
  return std::strerror(err);
}

// Matches whole path components: /a/b covers /a/b and /a/b/c but not /a/bc. The prefix is expected
// without a trailing slash.
bool has_prefix(const std::string& path, const std::string& prefix) {
  return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
         (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::int64_t wall_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool is_network_file_system(long type) {
  // A negative 32-bit value is sign-extended when widened, so 0xFF534D42 could arrive with its
  // upper bits set; the mask brings it back to the listed constant.
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFUL) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9p
    case 0x564CUL:      // NCP
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x00C36400UL:  // Ceph
    case 0x73757245UL:  // Coda
    case 0x0BD00BD0UL:  // Lustre
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
    case 0x013111A8UL:  // IBRIX
    case 0x47504653UL:  // GPFS
      return true;
    default: return false;
  }
}

struct InotifyWatcher::Impl {
  struct Watch {
    fs::path path;
    int root_id = 0;
  };
  struct Root {
    fs::path path;
    int wd = -1;
  };
  // What a folder walk reports besides adding watches.
  enum class Report { Nothing, Everything, RecentLogs };

  int ifd = -1;
  int efd = -1;
  std::chrono::milliseconds timeout{500};
  std::chrono::milliseconds tick{125};
  ChangeHandler handler;

  mutable std::mutex mutex;
  std::condition_variable pause_cv;
  bool paused = false;
  std::atomic<bool> stopped{false};
  std::unordered_map<int, Watch> watches;
  std::map<int, Root> roots;
  int next_root = 1;
  std::map<fs::path, Clock::time_point> pending;
  std::vector<WatchError> errors;
  std::int64_t last_drain_ms = wall_millis();

  // Runs when the watcher and the reader thread have both let go, so no descriptor is closed, and
  // its number reused, under a running poll().
  ~Impl() {
    if (ifd >= 0) ::close(ifd);
    if (efd >= 0) ::close(efd);
  }

  // emplace keeps an existing entry, so the delay counts from the first event and steady writing
  // cannot postpone a report. With a timeout of 500 ms, events at 0, 200 and 400 ms give one
  // report, due at 500 ms.
  void mark(const fs::path& path, Clock::time_point now) { pending.emplace(path, now); }

  // Watches `top` and every folder below it (links are not followed below the top). Returns the errno of the
  // top's watch, or of a subfolder's watch that failed for a reason other than the folder going away meanwhile.
  std::optional<int> add_tree(int root_id, const fs::path& top, bool top_is_root, Report report,
                              std::unordered_map<int, Watch>& table, std::int64_t logs_since_ms) {
    const auto now = Clock::now();
    std::vector<fs::path> stack{top};
    bool first = true;
    while (!stack.empty()) {
      fs::path dir = std::move(stack.back());
      stack.pop_back();
      const std::uint32_t mask = kMask | ((first && top_is_root) ? 0U : static_cast<std::uint32_t>(IN_DONT_FOLLOW));
      // The watch comes before the listing: an entry made in between then shows up as an event, in
      // the listing, or both. The other order would lose it.
      const int wd = inotify_add_watch(ifd, dir.c_str(), mask);
      if (wd < 0) {
        const int err = errno;
        if (first) return err;
        if (err == ENOENT || err == ENOTDIR || err == ELOOP) continue;  // gone or replaced since its listing
        return err;
      }
      first = false;
      table.insert_or_assign(wd, Watch{dir, root_id});
      DIR* listing = ::opendir(dir.c_str());
      if (listing == nullptr) continue;
      while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        fs::path child = dir / entry->d_name;
        unsigned char type = entry->d_type;
        // Some file systems do not fill in the type. lstat() keeps a link to a folder from
        // counting as a folder, so the walk does not enter it.
        if (type == DT_UNKNOWN) {
          struct stat st {};
          if (::lstat(child.c_str(), &st) == 0) type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (report == Report::Everything) {
          mark(child, now);
        } else if (report == Report::RecentLogs && type != DT_DIR && ends_with(name, ".jsonl")) {
          struct stat st {};
          if (::stat(child.c_str(), &st) == 0 &&
              static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 >= logs_since_ms) {
            mark(child, now);
          }
        }
        if (type == DT_DIR) stack.push_back(std::move(child));
      }
      ::closedir(listing);
    }
    return std::nullopt;
  }

  // Removes our watches of `prefix` and everything below it.
  void drop_subtree(const std::string& prefix) {
    // Removing a watch makes the kernel queue an IN_IGNORED for it; the entry is gone from the
    // table by then, so handle() drops that event.
    for (auto it = watches.begin(); it != watches.end();) {
      if (has_prefix(it->second.path.native(), prefix)) {
        inotify_rm_watch(ifd, it->first);
        it = watches.erase(it);
      } else {
        ++it;
      }
    }
  }

  void root_gone(int root_id) {
    auto it = roots.find(root_id);
    if (it == roots.end()) return;
    fs::path path = it->second.path;
    roots.erase(it);
    drop_subtree(path.native());
    errors.push_back(WatchError{std::strerror(ENOENT), {std::move(path)}});
  }

  void root_error(int root_id, int err) {
    auto it = roots.find(root_id);
    if (it == roots.end()) return;
    errors.push_back(WatchError{errno_text(err), {it->second.path}});
  }

  void handle(const inotify_event& event, Clock::time_point now, bool& overflow) {
    // An overflow record carries no valid watch number, so it must be tested before the lookup.
    // The flag lets read_events() drain the queue first and rebuild once.
    if (event.mask & IN_Q_OVERFLOW) {
      overflow = true;
      return;
    }
    auto found = watches.find(event.wd);
    if (found == watches.end()) return;
    // Copied out because add_tree() may insert into `watches` and rehash it, which invalidates
    // `found`.
    const int root_id = found->second.root_id;
    if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
      // A root that went away (deleted, moved, unmounted) must be reported: nothing arrives for it any more.
      for (auto it = roots.begin(); it != roots.end();) {
        // Taken before root_gone() erases the current entry. The loop goes on because two roots
        // with the same path share one watch.
        const auto next = std::next(it);
        if (it->second.wd == event.wd) root_gone(it->first);
        it = next;
      }
      if (event.mask & IN_IGNORED) watches.erase(event.wd);
      return;
    }
    fs::path path = found->second.path;
    if (event.len > 0 && event.name[0] != '\0') path /= event.name;
    mark(path, now);
    if (!(event.mask & IN_ISDIR)) return;
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      // A new folder may vanish before its watch is set, so ENOENT and ENOTDIR are a normal race
      // here; other errors mean incomplete coverage and are reported for the root.
      if (auto err = add_tree(root_id, path, false, Report::Everything, watches, 0);
          err && *err != ENOENT && *err != ENOTDIR) {
        root_error(root_id, *err);
      }
    } else if (event.mask & IN_MOVED_FROM) {
      // The kernel watch follows a moved folder, so its path in the table would be wrong. If it
      // lands inside a watched folder, IN_MOVED_TO adds it again under the new path.
      drop_subtree(path.native());
    }
  }

  // After an overflow: watches rebuilt from the folders as they are now, every watched `.planning` folder reported,
  // and every `.jsonl` modified since the queue was last drained (a second's margin) reported.
  void resync() {
    const auto now = Clock::now();
    const std::int64_t since = last_drain_ms - 1000;
    // Built beside the old table: re-adding a folder that is still watched returns its old number,
    // so coverage has no gap, and only numbers missing from `fresh` are removed below.
    std::unordered_map<int, Watch> fresh;
    std::vector<int> gone;
    for (auto& [id, root] : roots) {
      const bool planning = root.path.filename() == ".planning";
      auto err = add_tree(id, root.path, true, planning ? Report::Nothing : Report::RecentLogs, fresh, since);
      if (err) {
        if (*err == ENOENT || *err == ENOTDIR) {
          // Collected for later, since root_gone() erases from `roots`, which this loop is
          // walking.
          gone.push_back(id);
        } else {
          errors.push_back(WatchError{errno_text(*err), {root.path}});
        }
        continue;
      }
      for (const auto& [wd, watch] : fresh) {
        if (watch.path == root.path) root.wd = wd;
      }
      if (planning) mark(root.path, now);
    }
    for (const auto& [wd, watch] : watches) {
      if (!fresh.contains(wd)) inotify_rm_watch(ifd, wd);
    }
    watches = std::move(fresh);
    // Must follow the replacement of the table, as root_gone() drops the subtree from `watches`.
    for (int id : gone) root_gone(id);
  }

  void read_events() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    bool overflow = false;
    while (true) {
      const ssize_t n = ::read(ifd, buffer.data(), buffer.size());
      // The descriptor is non-blocking, so an empty queue ends the loop with EAGAIN instead of
      // hanging.
      if (n <= 0) break;
      const auto now = Clock::now();
      std::lock_guard lock(mutex);
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        handle(*event, now, overflow);
        // Records differ in length: a 16-byte header with a `len` of 32 moves the offset by 48
        // bytes.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    std::lock_guard lock(mutex);
    // Rebuilding waits until the queue is drained, and the time stamp is set afterwards because
    // resync() needs the previous one.
    if (overflow) resync();
    last_drain_ms = wall_millis();
  }

  void deliver_due() {
    std::vector<WatchError> due_errors;
    std::vector<DebouncedEvent> due;
    {
      std::lock_guard lock(mutex);
      // Errors and due paths are moved out under the lock and delivered without it, so the handler
      // may call watch() or unwatch() without a deadlock.
      due_errors.swap(errors);
      const auto now = Clock::now();
      for (auto it = pending.begin(); it != pending.end();) {
        if (it->second + timeout <= now) {
          due.push_back(DebouncedEvent{{it->first}});
          it = pending.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (stopped) return;
    if (!due_errors.empty()) handler(std::move(due_errors));
    if (!due.empty() && !stopped) handler(std::move(due));
  }

  static void run(std::shared_ptr<Impl> self) {
    ::pthread_setname_np(::pthread_self(), "vesk-watch");
    std::array<pollfd, 2> fds{pollfd{self->ifd, POLLIN, 0}, pollfd{self->efd, POLLIN, 0}};
    while (!self->stopped) {
      // Waits without limit when nothing is queued; otherwise it wakes after a tick at the latest
      // to look for due paths.
      int wait_ms = -1;
      {
        std::lock_guard lock(self->mutex);
        if (!self->pending.empty() || !self->errors.empty()) wait_ms = static_cast<int>(self->tick.count());
      }
      const int ready = ::poll(fds.data(), fds.size(), wait_ms);
      if (ready < 0 && errno != EINTR) break;
      if (self->stopped) break;
      {
        std::unique_lock lock(self->mutex);
        // `stopped` is part of the condition so that a paused reader can still exit. During a
        // pause, events gather in the kernel's queue.
        self->pause_cv.wait(lock, [&] { return !self->paused || self->stopped; });
      }
      if (self->stopped) break;
      if (ready > 0 && (fds[0].revents & POLLIN)) self->read_events();
      self->deliver_due();
    }
  }
};

InotifyWatcher::InotifyWatcher(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

InotifyWatcher::~InotifyWatcher() {
  stop();
}

Result<std::shared_ptr<InotifyWatcher>> InotifyWatcher::create(std::chrono::milliseconds timeout,
                                                               ChangeHandler handler) {
  auto impl = std::make_shared<Impl>();
  impl->ifd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->ifd < 0) return fail(AppError::io(errno_text(errno)));
  impl->efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->efd < 0) return fail(AppError::io(errno_text(errno)));
  impl->timeout = timeout;
  // For a timeout below 4 ms the division gives 0, and poll() with 0 would spin, so 1 ms is the
  // floor.
  impl->tick = std::max(std::chrono::milliseconds(1), timeout / 4);
  impl->handler = std::move(handler);
  try {
    // The fields the thread reads without the lock must be set before this line. It gets its own
    // shared_ptr; if the start fails, dropping the last reference closes both descriptors.
    std::thread(&Impl::run, impl).detach();
  } catch (const std::system_error& e) {
    return fail(AppError::io(std::string("cannot start the change reader: ") + e.what()));
  }
  return std::shared_ptr<InotifyWatcher>(new InotifyWatcher(std::move(impl)));
}

Result<void> InotifyWatcher::watch(const fs::path& root) {
  struct statfs fs_info {};
  if (::statfs(root.c_str(), &fs_info) == 0 && is_network_file_system(static_cast<long>(fs_info.f_type))) {
    return fail(AppError::io("native change events are not supported on this network file system"));
  }
  // Held for the whole walk, so the reader cannot look up a new watch before the table has it.
  std::lock_guard lock(impl_->mutex);
  const int id = impl_->next_root++;
  impl_->roots.emplace(id, Impl::Root{root, -1});
  std::unordered_map<int, Impl::Watch> added;
  auto err = impl_->add_tree(id, root, true, Impl::Report::Nothing, added, 0);
  if (!added.empty()) {
    for (const auto& [wd, watch] : added) {
      if (watch.path == root) impl_->roots[id].wd = wd;
      impl_->watches.insert_or_assign(wd, watch);
    }
  }
  if (err) {
    // A root that cannot be watched completely is polled as a whole: drop what was added for it.
    impl_->roots.erase(id);
    for (const auto& [wd, watch] : added) {
      bool shared = false;
      // A number that is another root's own watch is kept, because inotify shares one watch per
      // folder within an instance.
      for (const auto& [other_id, other] : impl_->roots) shared = shared || other.wd == wd;
      if (!shared) {
        inotify_rm_watch(impl_->ifd, wd);
        impl_->watches.erase(wd);
      }
    }
    return fail(AppError::io(errno_text(*err)));
  }
  return {};
}

void InotifyWatcher::unwatch(const fs::path& root) {
  std::lock_guard lock(impl_->mutex);
  for (auto it = impl_->roots.begin(); it != impl_->roots.end();) {
    if (it->second.path == root) {
      const int id = it->first;
      it = impl_->roots.erase(it);
      for (auto w = impl_->watches.begin(); w != impl_->watches.end();) {
        if (w->second.root_id == id) {
          inotify_rm_watch(impl_->ifd, w->first);
          w = impl_->watches.erase(w);
        } else {
          ++w;
        }
      }
    } else {
      ++it;
    }
  }
}

void InotifyWatcher::stop() {
  // Only the first call goes on, so the destructor may follow an explicit stop(). A handler call
  // already under way is not awaited and can end after stop() returns.
  if (impl_->stopped.exchange(true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(impl_->efd, &one, sizeof one);
  { std::lock_guard lock(impl_->mutex); }
  // Taking the mutex just before closes a gap: the reader either sees `stopped` in its test or is
  // already waiting. Otherwise the notice could fall between test and wait and be lost.
  impl_->pause_cv.notify_all();
}

void InotifyWatcher::set_reader_paused(bool paused) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->paused = paused;
  }
  impl_->pause_cv.notify_all();
}

std::size_t InotifyWatcher::watch_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->watches.size();
}

std::size_t InotifyWatcher::table_bytes() const {
  std::lock_guard lock(impl_->mutex);
  // Node, key, value and bucket of each entry, plus the path text that does not fit the small-string buffer.
  std::size_t bytes = impl_->watches.bucket_count() * sizeof(void*);
  for (const auto& [wd, watch] : impl_->watches) {
    bytes += sizeof(void*) * 2 + sizeof(int) + sizeof(Impl::Watch);
    // Short texts live inside the path object already counted by sizeof; longer ones add their
    // heap block with its terminator.
    if (watch.path.native().size() > 15) bytes += watch.path.native().capacity() + 1;
  }
  return bytes;
}

void InotifyWatcher::resync_now() {
  std::lock_guard lock(impl_->mutex);
  impl_->resync();
}

ChangeWatcherFactory inotify_factory() {
  return [](std::chrono::milliseconds timeout, ChangeHandler handler) -> Result<std::shared_ptr<ChangeWatcher>> {
    auto created = InotifyWatcher::create(timeout, std::move(handler));
    if (!created) return fail(created.error());
    return std::shared_ptr<ChangeWatcher>(std::move(*created));
  };
}

}  // namespace vesk::watcher
