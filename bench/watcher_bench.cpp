// Watcher benchmark, with the real scanner and indexer over a temporary home. Prints: the latency from the close of
// a write to the event at the event sink (100 STATE.md edits, 100 log appends); the cost of watching 10,000 folders
// (time, table memory, re-sync after an overflow); and the idle cost of a watcher following 200 projects and a
// session folder of 10,000 subfolders with the real 60 s polling pass (CPU share, and wake-ups of the change
// reader between passes). The idle window is VESK_BENCH_IDLE_SECONDS (default 300). Asserts nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app_state/app_state.h"
#include "core/runtime.h"
#include "scan/refresh.h"
#include "sessions/log_lines.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"
#include "watcher/inotify_watcher.h"
#include "watcher/service.h"
#include "watcher/session_pass.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vesk::sessions::testing::claude_line;

// Starts the coroutine on the runtime and blocks until its result is there; an exception thrown in
// it comes out of get(). Call it from outside the runtime's threads, since a blocked thread cannot
// run the work it waits for.
template <class T>
T run_sync(vesk::Runtime& runtime, asio::awaitable<T> work) {
  return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
}

// The file is closed before this returns, so a caller that reads the clock next measures from the
// close. Without append the old content is cut off first.
void put(const fs::path& path, std::string_view content, bool append = false) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  // Empty content skips the write and leaves a new or truncated empty file.
  if (!content.empty() && ::write(fd, content.data(), content.size()) < 0) std::perror("write");
  ::close(fd);
}

// Arrival times of events at the sink, keyed by "name payload".
class Sink {
 public:
  // The emitter holds a pointer to this sink, so the sink must outlive whatever may still send
  // events through it.
  vesk::EventEmitter emitter() {
    return [this](std::string_view name, std::string payload, vesk::EventTarget) -> vesk::Result<void> {
      {
        std::lock_guard lock(mutex_);
        // The time is taken under the lock, so arrivals are stored in time order and the first
        // match in wait() is the earliest one.
        arrivals_.emplace_back(std::string(name) + " " + payload, Clock::now());
      }
      cv_.notify_all();
      return {};
    };
  }
  // The first arrival of `line` after `since`, waiting up to 5 s.
  std::optional<Clock::time_point> wait(const std::string& line, Clock::time_point since) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> found;
    // The condition is tested before the first sleep, so an event that came in before the call is
    // found as well. After 5 s without a match the result stays empty.
    cv_.wait_for(lock, 5s, [&] {
      for (const auto& [text, at] : arrivals_) {
        // The time bound is needed because the same line comes back: each project is edited ten
        // times with an identical payload, and an older arrival must not count.
        if (at >= since && text == line) {
          found = at;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_ and never shortened. The growing search in wait() does not distort the
  // latency, which uses the stored arrival time.
  std::vector<std::pair<std::string, Clock::time_point>> arrivals_;
};

struct Env {
  // Declared first and so destroyed last: the database and home folder stay on disk until the
  // other members are gone.
  vesk::testing::TempDir dir;
  vesk::Runtime runtime{2, 8};
  std::shared_ptr<vesk::store::Pool> pool;
  vesk::app_state::AppState state;
  Sink sink;

  fs::path home() const { return dir / "home"; }

  Env() {
    fs::create_directories(home());
    pool = vesk::store::Pool::create(dir / "cache.db", runtime);
    // The schema must be in place before the state and the projects stored through the pool use
    // it.
    if (!pool->with_connection([](vesk::store::Connection& db) { return vesk::store::migrate_to_latest(db); }))
      std::exit(1);
    state =
        vesk::app_state::AppState::create(pool, home(), dir / "data", dir / "cache.db", {}, runtime, sink.emitter());
  }
  // Runs before any member is destroyed. The sink is declared last and would go first, so the
  // watcher runtime that emits into it is replaced while the sink still exists.
  ~Env() { vesk::watcher::service::replace_runtime(*state.watcher_runtime, nullptr); }

  // Scans and stores one project and returns its id, which latency() needs to spell out the event
  // payload it expects.
  std::string store_project(const fs::path& root) {
    auto stored = run_sync(runtime, vesk::scan::refresh::refresh_project({root, root / ".planning"}, *pool));
    if (!stored) std::exit(1);
    return stored->project_id;
  }
};

// The phase is the only part that varies, so another number is enough to make an edit a real
// change of content.
std::string state_md(int phase) {
  return "# State\n\n## Current Position\n\nPhase: " + std::to_string(phase) + " of 9\n";
}

void print_latency(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  // Turns a share into an index and clamps it to the last one. With 100 samples the median is
  // index 50 and p99 is index 99, which is also the maximum.
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  std::printf("%-28s n=%zu  median %.0f ms  p99 %.0f ms  max %.0f ms   (targets: median < 650, p99 < 800)\n", what,
              ms.size(), at(0.5), at(0.99), ms.back());
}

void latency() {
  Env env;
  const fs::path docs = env.home() / "Documents";
  std::vector<std::pair<fs::path, std::string>> projects;
  for (int i = 0; i < 10; ++i) {
    const fs::path root = docs / ("project-" + std::to_string(i));
    vesk::testing::make_tree(root / ".planning",
                             {{"STATE.md", state_md(1)}, {"ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: One** - a\n"}});
    // The project is stored before the watcher starts, and its id is kept beside the file to be
    // edited.
    projects.emplace_back(root / ".planning/STATE.md", env.store_project(root));
  }
  const fs::path logs = env.home() / ".claude/projects/-work";
  fs::create_directories(logs);
  std::vector<fs::path> log_files;
  for (int i = 0; i < 5; ++i) {
    const fs::path log = logs / ("s" + std::to_string(i) + ".jsonl");
    const std::string session = "s" + std::to_string(i);
    // The first line names project-0 as the working folder, which is why the session events below
    // carry the id of projects[0].
    put(log, claude_line("user", "2026-01-01T00:00:00Z", "", (docs / "project-0").string(), session));
    // Each log is indexed once up front, so the timed appends extend sessions the cache has
    // already seen.
    vesk::watcher::runtime::index_changed_session_file(*env.pool, {}, log, vesk::store::SessionSource::Claude);
    log_files.push_back(log);
  }
  if (!run_sync(env.runtime, vesk::watcher::service::start_watcher(env.state))) std::exit(1);
  std::this_thread::sleep_for(1s);  // the first polling pass

  std::vector<double> edits, appends;
  for (int round = 0; round < 100; ++round) {
    // Walks through 10 projects and 5 logs in turn: round 37 edits project 7 and appends to log 2.
    const auto& [state_path, id] = projects[static_cast<std::size_t>(round) % projects.size()];
    const std::size_t which = static_cast<std::size_t>(round) % log_files.size();
    // Phases run from 2 to 8, so the first edit differs from the stored phase 1. The same project
    // comes back ten rounds later, when the phase has moved by 3 modulo 7, so no edit repeats the
    // content before it.
    put(state_path, state_md(2 + round % 7));
    const auto edited = Clock::now();
    // Each round is one second later than the last and all are later than the first line of the
    // log: round 5 gives 00:01:05 and round 75 gives 00:02:15.
    const std::string stamp = "2026-01-01T00:" + std::string(round / 60 < 10 ? "0" : "") +
                              std::to_string(round / 60 + 1) + ":" + (round % 60 < 10 ? "0" : "") +
                              std::to_string(round % 60) + "Z";
    put(log_files[which], claude_line("user", stamp, "", (docs / "project-0").string(), "s" + std::to_string(which)),
        true);
    const auto appended = Clock::now();
    // Both writes are done before the first wait, so the edit and the append are handled side by
    // side. Waiting for one does not add to the other, as arrivals carry their own time.
    const auto e = env.sink.wait("project:updated {\"id\":\"" + id + "\"}", edited);
    const auto a = env.sink.wait(
        "session:new {\"id\":\"claude:s" + std::to_string(which) + "\",\"projectId\":\"" + projects[0].second + "\"}",
        appended);
    // An event that did not come within the wait is left out of the figures; the printed n then
    // falls below 100.
    if (e) edits.push_back(std::chrono::duration<double, std::milli>(*e - edited).count());
    if (a) appends.push_back(std::chrono::duration<double, std::milli>(*a - appended).count());
    std::this_thread::sleep_for(50ms);
  }
  print_latency("STATE.md edit -> event", edits);
  print_latency("log append -> session:new", appends);
}

void ten_thousand_folders() {
  vesk::testing::TempDir dir;
  const fs::path root = dir / "home/.claude/projects";
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < 100; ++b) fs::create_directories(root / ("p" + std::to_string(a)) / ("s" + std::to_string(b)));
  // The callback does nothing, so the figures hold the watcher's own work without any scanning or
  // indexing.
  auto watcher = vesk::watcher::InotifyWatcher::create(500ms, [](vesk::watcher::DebounceResult) {});
  if (!watcher) std::exit(1);
  const auto start = Clock::now();
  // The tree is complete before this call, so the time covers one walk over 10,101 folders: the
  // root, 100 parents and 10,000 leaves.
  if (!(*watcher)->watch(root)) std::exit(1);
  const double watch_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const std::size_t count = (*watcher)->watch_count();
  const double table_mb = static_cast<double>((*watcher)->table_bytes()) / (1024.0 * 1024.0);
  // Calls the re-sync directly on an unchanged tree instead of provoking an overflow, which makes
  // the cost repeatable.
  const auto resync_start = Clock::now();
  (*watcher)->resync_now();
  const double resync_ms = std::chrono::duration<double, std::milli>(Clock::now() - resync_start).count();
  std::printf("%zu folders: watch %.0f ms (< 250), table %.2f MB (< 4), re-sync after overflow %.0f ms (< 300)\n",
              count, watch_ms, table_mb, resync_ms);
}

// User and system time of the whole process, all threads together. Only the difference of two
// readings means something here: it covers the runtime and the watcher as well as the sleeping
// main thread.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Context switches of the change reader thread ("vesk-watch"): each is one wake-up.
long reader_switches() {
  long total = 0;
  // Linux lists one folder per thread here, and threads are picked by name. If the reader thread
  // were renamed, the sum would be 0 without any error.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "vesk-watch") continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      // Both kinds of switch are added up. The match is on the start of the line, and stol skips
      // the blank space between the colon and the number.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// The length of the window is also the divisor of the CPU share, so it must be above zero.
void idle(int seconds) {
  Env env;
  const fs::path docs = env.home() / "Documents";
  for (int i = 0; i < 200; ++i) {
    // Spreads the projects over 10 group folders of 20 each: project 37 lies in group7.
    const fs::path root = docs / ("group" + std::to_string(i % 10)) / ("project-" + std::to_string(i));
    vesk::testing::make_tree(root / ".planning",
                             {{"STATE.md", state_md(1)}, {"ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: One** - a\n"}});
    // Gives each project 250 source files in 10 folders, 50,000 files in all, so that the polling
    // pass meets ordinary project content and not just planning files.
    for (int d = 0; d < 10; ++d) {
      fs::create_directories(root / "src" / ("mod" + std::to_string(d)));
      for (int f = 0; f < 25; ++f)
        put(root / "src" / ("mod" + std::to_string(d)) / ("f" + std::to_string(f) + ".ts"), "export {}\n");
    }
    env.store_project(root);
  }
  const fs::path sessions = env.home() / ".claude/projects";
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < 100; ++b)
      fs::create_directories(sessions / ("p" + std::to_string(a)) / ("s" + std::to_string(b)));
  if (!run_sync(env.runtime, vesk::watcher::service::start_watcher(env.state))) std::exit(1);
  std::this_thread::sleep_for(3s);  // start-up and the first polling pass
  // Both first readings come after the start-up wait, so the initial scan and the setting of
  // watches stay out of the result.
  const double cpu_before = cpu_seconds();
  const long switches_before = reader_switches();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The CPU time is read before the thread list is walked again, so that walk is not charged to
  // the idle window. The default 300 s has room for about five polling passes.
  const double cpu = cpu_seconds() - cpu_before;
  const long switches = reader_switches() - switches_before;
  // The share is of one core: 1.5 s of CPU time in 300 s would print as 0.5 %.
  std::printf(
      "idle %d s, 200 projects + 10,000 session folders, 60 s polling: CPU %.3f s = %.3f %% of one core "
      "(< 0.5 %%), change-reader wake-ups %ld (0)\n",
      seconds, cpu, 100.0 * cpu / seconds, switches);
}

}  // namespace

// `watcher_bench folders` runs the 10,000-folder part alone.
int main(int argc, char** argv) {
  const char* env_seconds = std::getenv("VESK_BENCH_IDLE_SECONDS");
  const int seconds = env_seconds ? std::atoi(env_seconds) : 300;
  // The parts share nothing, as each builds its own temporary home. The idle part comes last
  // because it takes the longest by default.
  ten_thousand_folders();
  if (argc > 1 && std::string_view(argv[1]) == "folders") return 0;
  latency();
  idle(seconds);
  return 0;
}
