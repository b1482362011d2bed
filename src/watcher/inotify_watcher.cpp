// The inotify change layer (see the header).
#include "watcher/inotify_watcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "watcher/debouncer.h"
#include "watcher/watch_table.h"

namespace vesk::watcher {

namespace fs = std::filesystem;
using Clock = Debouncer::Clock;

namespace {

// Wall-clock time, because the overflow rules compare it with file modification times. The
// debouncer runs on the steady clock, so the two must not be mixed.
std::int64_t wall_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool is_network_file_system(long type) {
  // The file system type is a signed value, so a number with its top bit set, such as 0xFF534D42,
  // can arrive sign-extended to 64 bits. Keeping the low 32 bits makes it match its label again.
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
  // Takes ownership of both descriptors. The table works on the same inotify descriptor but is
  // handed only its number.
  Impl(int inotify_fd, int event_fd, std::chrono::milliseconds timeout, ChangeHandler on_change)
      : ifd(inotify_fd), efd(event_fd), handler(std::move(on_change)), debouncer(timeout), table(inotify_fd) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // Runs when the last shared pointer goes, be it the watcher's or the reader thread's, so the
  // descriptors are not closed while the reader still polls them.
  ~Impl() {
    ::close(ifd);
    ::close(efd);
  }

  const int ifd;
  const int efd;
  const ChangeHandler handler;

  // Guards `paused`, `debouncer`, `table`, `errors` and `last_drain_ms`. The handler is called
  // without it.
  mutable std::mutex mutex;
  std::condition_variable pause_cv;
  bool paused = false;
  // Goes from false to true once and never back. It is atomic because the reader also tests it
  // outside the lock.
  std::atomic<bool> stopped{false};
  Debouncer debouncer;
  WatchTable table;
  // Collected here until the next deliver_due, which empties the list.
  std::vector<WatchError> errors;
  // Starts at construction, so an overflow in the very first drain already has a time to look back
  // to.
  std::int64_t last_drain_ms = wall_millis();

  // Hands what the table found to the debouncer (at `now`) and to the pending errors. Under the lock.
  void take(WatchTable::Findings& found, Clock::time_point now) {
    for (const auto& path : found.changed) debouncer.mark(path, now);
    for (auto& error : found.errors) errors.push_back(std::move(error));
  }

  // Under the lock.
  void resync() {
    WatchTable::Findings found;
    table.resync(last_drain_ms, found);
    take(found, Clock::now());
  }

  void read_events() {
    // The records are read in place as inotify_event, so the buffer needs that type's alignment.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    bool overflow = false;
    while (true) {
      const ssize_t n = ::read(ifd, buffer.data(), buffer.size());
      // The descriptor is non-blocking: an empty queue gives -1, the normal way out of this loop.
      if (n <= 0) break;
      const auto now = Clock::now();
      WatchTable::Findings found;
      // Taken per buffer and after the read, so watch() and unwatch() can get in between two
      // buffers of a long drain.
      std::lock_guard lock(mutex);
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        table.apply(*event, found);
        // Records vary in length: `len` counts the name bytes after the header, padding included.
        // With a 16-byte header and a `len` of 16, the next record starts 32 bytes on.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      // Only noted here. The re-sync waits until the queue is empty and then runs once, however
      // many buffers reported an overflow.
      overflow = overflow || found.overflow;
      take(found, now);
    }
    std::lock_guard lock(mutex);
    if (overflow) resync();
    // Must follow the re-sync, which looks for logs modified since the previous drain. Set
    // earlier, it would move that start to now and pass over logs changed while events were being
    // lost.
    last_drain_ms = wall_millis();
  }

  void deliver_due() {
    std::vector<WatchError> due_errors;
    std::vector<DebouncedEvent> due;
    {
      std::lock_guard lock(mutex);
      // Errors and due paths are taken out under the lock and handed over after it is released. A
      // handler may block, as a send to a full channel does, and stop() needs this mutex.
      due_errors.swap(errors);
      for (auto& path : debouncer.take_due(Clock::now())) due.push_back(DebouncedEvent{{std::move(path)}});
    }
    if (stopped) return;
    if (!due_errors.empty()) handler(std::move(due_errors));
    // Tested again because stop() may have been called while the handler was busy with the errors.
    if (!due.empty() && !stopped) handler(std::move(due));
  }

  // Takes the shared pointer by value, so the state outlives an InotifyWatcher destroyed while the
  // thread still runs.
  static void run(std::shared_ptr<Impl> self) {
    ::pthread_setname_np(::pthread_self(), "vesk-watch");
    std::array<pollfd, 2> fds{pollfd{self->ifd, POLLIN, 0}, pollfd{self->efd, POLLIN, 0}};
    while (!self->stopped) {
      int wait_ms = -1;
      {
        std::lock_guard lock(self->mutex);
        // Something pending turns the endless wait into one tick: with a timeout of 400 ms the
        // reader wakes after at most 100 ms to look for due paths.
        if (!self->debouncer.idle() || !self->errors.empty()) {
          wait_ms = static_cast<int>(self->debouncer.tick().count());
        }
      }
      const int ready = ::poll(fds.data(), fds.size(), wait_ms);
      // An interrupted poll is not a failure: `ready` is then negative, so nothing is read, but
      // due paths are still delivered.
      if (ready < 0 && errno != EINTR) break;
      if (self->stopped) break;
      {
        std::unique_lock lock(self->mutex);
        // The predicate also accepts `stopped`, otherwise a paused reader would never end.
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
  const int ifd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (ifd < 0) return fail(AppError::io(watch_error_text(errno)));
  const int efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (efd < 0) {
    // Saved first, since close may overwrite errno.
    const int err = errno;
    ::close(ifd);
    return fail(AppError::io(watch_error_text(err)));
  }
  auto impl = std::make_shared<Impl>(ifd, efd, timeout, std::move(handler));
  try {
    // The thread receives its own copy of the pointer. If it cannot start, the local `impl` is the
    // last owner and closes both descriptors on return.
    std::thread(&Impl::run, impl).detach();
  } catch (const std::system_error& e) {
    return fail(AppError::io(std::string("cannot start the change reader: ") + e.what()));
  }
  // The constructor is private, so make_shared could not call it.
  return std::shared_ptr<InotifyWatcher>(new InotifyWatcher(std::move(impl)));
}

Result<void> InotifyWatcher::watch(const fs::path& root) {
  struct statfs fs_info {};
  // A failing statfs does not end the call: the root goes on to add_root, which gives its own
  // error.
  if (::statfs(root.c_str(), &fs_info) == 0 && is_network_file_system(static_cast<long>(fs_info.f_type))) {
    return fail(AppError::io("native change events are not supported on this network file system"));
  }
  std::lock_guard lock(impl_->mutex);
  if (auto err = impl_->table.add_root(root)) return fail(AppError::io(watch_error_text(*err)));
  return {};
}

void InotifyWatcher::unwatch(const fs::path& root) {
  std::lock_guard lock(impl_->mutex);
  impl_->table.remove_root(root);
}

void InotifyWatcher::stop() {
  // Only the first call goes further, so the destructor does nothing more after an explicit stop.
  if (impl_->stopped.exchange(true)) return;
  const std::uint64_t one = 1;
  // Makes the eventfd readable, which ends a poll that has no timeout. The value is never read
  // back, as the loop leaves on `stopped`.
  [[maybe_unused]] auto written = ::write(impl_->efd, &one, sizeof one);
  { std::lock_guard lock(impl_->mutex); }
  // The empty lock above waits out a reader that has tested the predicate but is not yet asleep.
  // Without it this signal could fall into that gap and be lost.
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
  return impl_->table.watch_count();
}

std::size_t InotifyWatcher::table_bytes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->table.table_bytes();
}

void InotifyWatcher::resync_now() {
  std::lock_guard lock(impl_->mutex);
  impl_->resync();
}

ChangeWatcherFactory inotify_factory() {
  return [](std::chrono::milliseconds timeout, ChangeHandler handler) -> Result<std::shared_ptr<ChangeWatcher>> {
    return std::shared_ptr<ChangeWatcher>(VESK_TRY(InotifyWatcher::create(timeout, std::move(handler))));
  };
}

}  // namespace vesk::watcher
