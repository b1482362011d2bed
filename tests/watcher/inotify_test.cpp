// The inotify change layer against the real kernel in temporary folders: an edit, storms, new nested folders, queue
// overflow, vanished roots, the error texts of failed watches and stop. The debounce timing itself is tested on
// made-up times in debouncer_test.cpp; here a test that must know "nothing more is coming" writes a marker file
// and waits for it, since the reader handles the kernel's events in order, and times are only bounded from below.
#include "watcher/inotify_watcher.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "watcher/watch_status.h"
#include "watcher/watch_table.h"

namespace vesk::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a wait for a delivery may take before the test fails: generous, since a passing test returns as soon as
// the delivery comes, and a reader on a loaded machine (sanitizers, parallel tests) can be seconds behind.
constexpr std::chrono::milliseconds kDeliveryWait = 60s;
// The debounce timeout of the layers the tests make.
constexpr std::chrono::milliseconds kTimeout = 500ms;

// Records every delivered path, when the handler was called with it, and every error.
class Recorder {
 public:
  ChangeHandler handler() {
    return [this](DebounceResult result) {
      const auto now = Clock::now();
      std::lock_guard lock(mutex_);
      if (auto* events = std::get_if<std::vector<DebouncedEvent>>(&result)) {
        for (const auto& e : *events)
          for (const auto& p : e.paths) {
            paths_.push_back(p);
            times_.push_back(now);
          }
      } else {
        for (auto& e : std::get<std::vector<WatchError>>(result)) errors_.push_back(e);
      }
      cv_.notify_all();
    };
  }
  std::vector<fs::path> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  std::vector<WatchError> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  // When the handler was called with `path`, in order.
  std::vector<Clock::time_point> times(const fs::path& path) {
    std::lock_guard lock(mutex_);
    std::vector<Clock::time_point> out;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (paths_[i] == path) out.push_back(times_[i]);
    }
    return out;
  }
  bool wait_for_path(const fs::path& path, std::chrono::milliseconds timeout = kDeliveryWait) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return std::find(paths_.begin(), paths_.end(), path) != paths_.end(); });
  }
  bool wait_for_errors(std::size_t count, std::chrono::milliseconds timeout = kDeliveryWait) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return errors_.size() >= count; });
  }
  std::size_t count(const fs::path& path) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(paths_.begin(), paths_.end(), path));
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<fs::path> paths_;
  std::vector<Clock::time_point> times_;  // one for each of paths_
  std::vector<WatchError> errors_;
};

// Writes a marker file below a watched root and waits for it: every change made before it has been handled (and,
// once due, delivered) by then. Below a session-log root the marker must be a log (".jsonl") to be reported should
// the kernel's queue overflow before it.
bool settle(Recorder& recorder, const fs::path& marker) {
  vesk::testing::write_file(marker, "marker");
  return recorder.wait_for_path(marker);
}

std::shared_ptr<InotifyWatcher> make(Recorder& recorder) {
  auto created = InotifyWatcher::create(kTimeout, recorder.handler());
  if (!created) throw std::runtime_error(created.error().debug());
  return *created;
}

TEST(Inotify, AnEditIsDeliveredOnce) {
  vesk::testing::TempDir dir;
  const fs::path planning = dir / "app/.planning";
  vesk::testing::make_tree(planning, {{"STATE.md", "a"}});
  Recorder recorder;
  auto watcher = make(recorder);
  ASSERT_TRUE(watcher->watch(planning));
  // The write's events (truncate, write, close) reach the reader together, however long the machine's load makes
  // the time between them: a write that took longer than the timeout would be delivered again, and rightly so.
  watcher->set_reader_paused(true);
  vesk::testing::write_file(planning / "STATE.md", "b");
  watcher->set_reader_paused(false);
  ASSERT_TRUE(recorder.wait_for_path(planning / "STATE.md"));
  ASSERT_TRUE(settle(recorder, planning / "marker"));
  EXPECT_EQ(recorder.count(planning / "STATE.md"), 1u) << "one write, one delivery";
  EXPECT_TRUE(recorder.errors().empty());
}

TEST(Inotify, AStormGivesFewDeliveriesAndNothingIsLost) {
  vesk::testing::TempDir dir;
  const fs::path root = dir / "home/.claude/projects";
  std::vector<fs::path> files;
  for (int f = 0; f < 50; ++f)
    files.push_back(root / ("p" + std::to_string(f % 5)) / ("s" + std::to_string(f) + ".jsonl"));
  for (const auto& f : files) vesk::testing::write_file(f, "");
  Recorder recorder;
  auto watcher = make(recorder);
  ASSERT_TRUE(watcher->watch(root));
  std::vector<int> fds;
  for (const auto& f : files) fds.push_back(::open(f.c_str(), O_WRONLY | O_APPEND));
  const auto storm_start = Clock::now();
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(::write(fds[i % fds.size()], "x\n", 2), 2);
  for (int fd : fds) ::close(fd);
  for (const auto& f : files) ASSERT_TRUE(recorder.wait_for_path(f)) << f;
  ASSERT_TRUE(settle(recorder, root / "marker.jsonl"));
  // Debounced: each file at most once per timeout, however long the storm took (the machine's load decides that).
  // The reader marks a change only after the write and after its previous delivery of that file, so the first
  // delivery comes a timeout after the storm began at the earliest, and each later one a timeout after the one
  // before: bounds from below, which no late wake-up can break.
  for (const auto& f : files) {
    Clock::time_point previous = storm_start;
    for (const auto at : recorder.times(f)) {
      EXPECT_GE(at - previous, kTimeout) << "debounced: " << f;
      previous = at;
    }
  }
  EXPECT_TRUE(recorder.errors().empty()) << recorder.errors().front().text;
}

TEST(Inotify, ANestedFolderWrittenAtOnceIsSeenAndRenamesFollow) {
  vesk::testing::TempDir dir;
  const fs::path root = dir / "home/.codex/sessions";
  fs::create_directories(root);
  Recorder recorder;
  auto watcher = make(recorder);
  ASSERT_TRUE(watcher->watch(root));
  const std::size_t before = watcher->watch_count();
  // Created with content before any watch on it can exist.
  vesk::testing::write_file(root / "2026/01/02/r.jsonl", "{}\n");
  ASSERT_TRUE(recorder.wait_for_path(root / "2026/01/02/r.jsonl"));
  EXPECT_EQ(watcher->watch_count(), before + 3);
  // A later write deep inside the new folder is heard through its own watch.
  vesk::testing::write_file(root / "2026/01/02/later.jsonl", "{}\n");
  ASSERT_TRUE(recorder.wait_for_path(root / "2026/01/02/later.jsonl"));
  // Moved out: its watches go; moved back in under a new name: watched and reported again.
  fs::rename(root / "2026", dir / "away");
  ASSERT_TRUE(settle(recorder, root / "marker-1"));
  EXPECT_EQ(watcher->watch_count(), before);
  fs::rename(dir / "away", root / "2027");
  ASSERT_TRUE(recorder.wait_for_path(root / "2027/01/02/r.jsonl"));
  vesk::testing::write_file(root / "2027/01/02/new.jsonl", "{}\n");
  ASSERT_TRUE(recorder.wait_for_path(root / "2027/01/02/new.jsonl"));
  // Folders created and removed in quick succession leave no stale watch behind.
  for (int i = 0; i < 50; ++i) {
    fs::create_directories(root / "tmp/a/b/c");
    fs::remove_all(root / "tmp");
  }
  ASSERT_TRUE(settle(recorder, root / "marker-2"));
  EXPECT_EQ(watcher->watch_count(), before + 3);
  EXPECT_TRUE(recorder.errors().empty());
}

TEST(Inotify, AnOverflowResyncsAndReportsWhatChanged) {
  vesk::testing::TempDir dir;
  const fs::path planning = dir / "app/.planning";
  const fs::path sessions = dir / "home/.claude/projects";
  vesk::testing::make_tree(planning, {{"STATE.md", "a"}});
  vesk::testing::make_tree(sessions, {{"p/a.jsonl", ""}, {"p/b.jsonl", ""}, {"p/old.jsonl", ""}});
  const struct timespec old_times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (sessions / "p/old.jsonl").c_str(), old_times, 0), 0);
  Recorder recorder;
  auto watcher = make(recorder);
  ASSERT_TRUE(watcher->watch(planning));
  ASSERT_TRUE(watcher->watch(sessions));
  watcher->set_reader_paused(true);
  // Alternating writes are not merged by the kernel: well past max_queued_events (16,384 here).
  const int a = ::open((sessions / "p/a.jsonl").c_str(), O_WRONLY | O_APPEND);
  const int b = ::open((sessions / "p/b.jsonl").c_str(), O_WRONLY | O_APPEND);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(::write(i % 2 ? a : b, "x", 1), 1);
  ::close(a);
  ::close(b);
  vesk::testing::write_file(planning / "STATE.md", "changed while the queue was full");
  fs::create_directories(sessions / "q");  // a folder whose creation event was lost
  watcher->set_reader_paused(false);
  ASSERT_TRUE(recorder.wait_for_path(planning));
  ASSERT_TRUE(recorder.wait_for_path(sessions / "p/a.jsonl"));
  ASSERT_TRUE(recorder.wait_for_path(sessions / "p/b.jsonl"));
  EXPECT_TRUE(recorder.errors().empty()) << "an overflow is no error";
  EXPECT_EQ(recorder.count(sessions / "p/old.jsonl"), 0u) << "not modified since the last drain";
  vesk::testing::write_file(sessions / "q/new.jsonl", "{}\n");
  EXPECT_TRUE(recorder.wait_for_path(sessions / "q/new.jsonl")) << "the re-sync watched the new folder";
}

TEST(Inotify, AVanishedRootIsReportedAsAnErrorNamingIt) {
  vesk::testing::TempDir dir;
  const fs::path gone = dir / "a/.planning";
  const fs::path moved = dir / "b/.planning";
  const fs::path kept = dir / "c/.planning";
  for (const auto& p : {gone, moved, kept}) vesk::testing::make_tree(p, {{"STATE.md", "x"}, {"phases/01/x.md", "y"}});
  Recorder recorder;
  auto watcher = make(recorder);
  for (const auto& p : {gone, moved, kept}) ASSERT_TRUE(watcher->watch(p));
  fs::remove_all(gone);
  vesk::testing::write_file(gone, "a file where the folder was");
  ASSERT_TRUE(recorder.wait_for_errors(1));
  fs::rename(moved, dir / "b/elsewhere");
  ASSERT_TRUE(recorder.wait_for_errors(2));
  // The kept root still delivers, and nothing more was reported about the two before its change came through.
  vesk::testing::write_file(kept / "STATE.md", "still heard");
  EXPECT_TRUE(recorder.wait_for_path(kept / "STATE.md"));
  const auto errors = recorder.errors();
  std::set<fs::path> named;
  for (const auto& e : errors) {
    EXPECT_EQ(service::classify_watch_error(e.text), app_state::WatchReasonCategory::Unknown) << e.text;
    for (const auto& p : e.paths) named.insert(p);
  }
  EXPECT_EQ(named, (std::set<fs::path>{gone, moved}));
  EXPECT_EQ(errors.size(), 2u) << "each root reported once";
}

TEST(Inotify, FailedWatchesSayWhy) {
  vesk::testing::TempDir dir;
  vesk::testing::write_file(dir / "file", "x");
  Recorder recorder;
  auto watcher = make(recorder);
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "missing/.planning", "No such file or directory"},
      {dir / "file", "Not a directory"},
  };
  for (const auto& [path, text] : cases) {
    auto watched = watcher->watch(path);
    ASSERT_FALSE(watched) << path;
    EXPECT_EQ(watched.error().display(), text);
  }
  // A link as the root is followed; links below it are not.
  vesk::testing::make_tree(dir / "real", {{"sub/x", "1"}});
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::create_directory_symlink(dir / "real", dir / "real/sub/loop");
  ASSERT_TRUE(watcher->watch(dir / "link"));
  EXPECT_EQ(watcher->watch_count(), 2u);
  vesk::testing::write_file(dir / "real/sub/x", "2");
  EXPECT_TRUE(recorder.wait_for_path(dir / "link/sub/x"));
  watcher->unwatch(dir / "link");
  EXPECT_EQ(watcher->watch_count(), 0u);
}

// A folder swapped for a link to elsewhere between its watch and its listing: the listing is read through the
// folder that was checked, and nothing reached through the link (the folders of `outside`, here one named like the
// real folder's own sub-folder) is listed, reported or watched, for a new root as for a folder that appeared.
TEST(Inotify, AFolderSwappedForALinkIsNeverListedOrWatched) {
  vesk::testing::TempDir dir;
  const fs::path outside = dir / "outside";
  for (const char* name : {"a", "b", "inner/deeper"}) fs::create_directories(outside / name);
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  struct Case {
    const char* name;
    bool appeared;  // the folder appears below a watched root (an event) rather than being there at the start
    std::size_t watches;
  };
  for (const Case& c : {Case{"at the start", false, 2}, Case{"appearing later", true, 2}}) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir / (c.appeared ? "later" : "start");
    const fs::path sub = root / "sub";
    vesk::testing::make_tree(sub, {{"inner/x", "1"}, {"inside.txt", "2"}});
    WatchTable table(inotify);
    bool swapped = false;
    table.set_before_listing([&](const fs::path& listed) {
      if (listed != sub || swapped) return;
      swapped = true;
      fs::rename(sub, root / "moved");
      fs::create_directory_symlink(outside, sub);
    });
    WatchTable::Findings found;
    if (!c.appeared) {
      ASSERT_FALSE(table.add_root(root));
    } else {
      fs::rename(sub, dir / "aside");
      ASSERT_FALSE(table.add_root(root));
      fs::rename(dir / "aside", sub);
      // The folder's arrival, as the kernel reported it (read before the swap queues events of its own).
      alignas(inotify_event) std::array<char, 4096> events{};
      const ssize_t n = ::read(inotify, events.data(), events.size());
      ASSERT_GT(n, 0);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_MOVED_TO) table.apply(*event, found);
      }
    }
    EXPECT_TRUE(swapped);
    EXPECT_EQ(table.watch_count(), c.watches);
    for (const auto& path : found.changed) {
      const std::string rel = path.lexically_relative(root).string();
      EXPECT_TRUE(rel == "sub" || rel == "sub/inner" || rel == "sub/inside.txt") << rel;
    }
    // The folders outside were never watched: a change there raises no event.
    std::array<char, 4096> drain{};
    while (::read(inotify, drain.data(), drain.size()) > 0) {
    }
    vesk::testing::write_file(outside / "a/new", "x");
    vesk::testing::write_file(outside / "inner/deeper/new", "x");
    EXPECT_LT(::read(inotify, drain.data(), drain.size()), 0) << "a folder outside is watched";
    fs::remove(sub);
  }
  ::close(inotify);
}

TEST(Inotify, NetworkFileSystemsAreKnownByType) {
  EXPECT_TRUE(is_network_file_system(0x6969));       // NFS
  EXPECT_TRUE(is_network_file_system(0xFF534D42));   // CIFS
  EXPECT_TRUE(is_network_file_system(0xFE534D42));   // SMB2
  EXPECT_TRUE(is_network_file_system(0x01021997));   // 9p
  EXPECT_FALSE(is_network_file_system(0xEF53));      // ext4
  EXPECT_FALSE(is_network_file_system(0x01021994));  // tmpfs
  EXPECT_EQ(service::classify_watch_error("native change events are not supported on this network file system"),
            app_state::WatchReasonCategory::Filesystem);
}

TEST(Inotify, NamesThatAreNotUtf8AndDeepFolders) {
  vesk::testing::TempDir dir;
  const fs::path root = dir / "home/.claude/projects";
  fs::create_directories(root);
  fs::path deep = root;
  for (int i = 0; i < 1000; ++i) {
    deep /= "d";
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << i;
  }
  Recorder recorder;
  auto watcher = make(recorder);
  ASSERT_TRUE(watcher->watch(root));
  EXPECT_EQ(watcher->watch_count(), 1001u);
  const fs::path odd = root / "caf\xe9.jsonl";
  vesk::testing::write_file(odd, "{}\n");
  vesk::testing::write_file(deep / "s.jsonl", "{}\n");
  EXPECT_TRUE(recorder.wait_for_path(odd));
  EXPECT_TRUE(recorder.wait_for_path(deep / "s.jsonl"));
}

TEST(Inotify, StopEndsDeliveries) {
  vesk::testing::TempDir dir;
  fs::create_directories(dir / "r");
  Recorder recorder;
  Recorder witness;  // a second layer on the same folder tells when the stopped one would have delivered
  auto watcher = make(recorder);
  auto running = make(witness);
  ASSERT_TRUE(watcher->watch(dir / "r"));
  ASSERT_TRUE(running->watch(dir / "r"));
  vesk::testing::write_file(dir / "r/a", "x");
  watcher->stop();
  const auto stopped = Clock::now();
  ASSERT_TRUE(witness.wait_for_path(dir / "r/a"));
  ASSERT_TRUE(settle(witness, dir / "r/b"));
  // The change is due a timeout after the write, long after stop() in any run but one where the test was held up
  // for that long between the two: only a delivery before stop() returned may be seen.
  for (const auto at : recorder.times(dir / "r/a")) EXPECT_LT(at, stopped) << "delivered after stop()";
  for (const auto& path : recorder.paths()) EXPECT_EQ(path, dir / "r/a");
}

}  // namespace
}  // namespace vesk::watcher
