// Live-log benchmark: what an agent appending to its session log costs the app, by the log's size (2 MB and
// 150 MB) and by whether the session belongs to a stored project. Per case it indexes the log once, then prints the
// process's CPU seconds for 80 one-message appends: first with one incremental pass after each append, then through
// the running watcher (inotify, its debounce) with the appends spaced VESK_BENCH_APPEND_MS apart (default 250, an
// agent writing four messages a second). The append cost should not grow with the log. Asserts nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app_state/app_state.h"
#include "core/runtime.h"
#include "scan/refresh.h"
#include "sessions/log_lines.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"
#include "watcher/service.h"
#include "watcher/session_pass.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vesk::sessions::testing::claude_assistant;
using vesk::sessions::testing::claude_line;

constexpr int kAppends = 80;

template <class T>
T run_sync(vesk::Runtime& runtime, asio::awaitable<T> work) {
  return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void append(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

// One exchange as an agent writes it: the user's turn with some text, then the assistant's answer with its usage.
std::string exchange(int n, const std::string& cwd) {
  const std::string time = "2026-01-01T" + std::to_string(10 + (n / 3600) % 10) + ":" +
                           std::to_string(10 + (n / 60) % 50) + ":" + std::to_string(10 + n % 50) + "Z";
  const std::string text = R"(,"message":{"role":"user","content":")" + std::string(1200, 'x') + "\"}";
  return claude_line("user", time, text, cwd) + claude_assistant(time, "m" + std::to_string(n), 12, 34, cwd);
}

struct Case {
  vesk::testing::TempDir dir;
  vesk::Runtime runtime{2, 8};
  std::shared_ptr<vesk::store::Pool> pool;
  vesk::app_state::AppState state;
  fs::path log;
  std::string cwd;
  int written = 0;

  fs::path home() const { return dir / "home"; }

  Case(std::int64_t bytes, bool in_project) {
    const fs::path project = home() / "Documents/app";
    vesk::testing::make_tree(project / ".planning",
                             {{"STATE.md", "# State\n"}, {"ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: One** - a\n"}});
    fs::create_directories(home() / "elsewhere");
    pool = vesk::store::Pool::create(dir / "cache.db", runtime);
    if (!pool->with_connection([](vesk::store::Connection& db) { return vesk::store::migrate_to_latest(db); }))
      std::exit(1);
    state = vesk::app_state::AppState::create(
        pool, home(), dir / "data", dir / "cache.db", {}, runtime,
        [](std::string_view, std::string, vesk::EventTarget) { return vesk::Result<void>{}; });
    if (!run_sync(runtime, vesk::scan::refresh::refresh_project({project, project / ".planning"}, *pool))) std::exit(1);
    cwd = in_project ? project.string() : (home() / "elsewhere").string();
    log = home() / ".claude/projects/-work/s1.jsonl";
    fs::create_directories(log.parent_path());
    std::string chunk;
    while (static_cast<std::int64_t>(fs::exists(log) ? fs::file_size(log) : 0) < bytes) {
      chunk.clear();
      for (int i = 0; i < 200; ++i) chunk += exchange(written++, cwd);
      append(log, chunk);
    }
  }
  ~Case() { vesk::watcher::service::replace_runtime(*state.watcher_runtime, nullptr); }

  void pass() {
    vesk::watcher::runtime::index_changed_session_file(*pool, state.emit, log, vesk::store::SessionSource::Claude);
  }
  void append_one() {
    append(log, claude_assistant("2026-02-01T00:00:00Z", "live" + std::to_string(written++), 1, 1, cwd));
  }
};

void run_case(std::int64_t bytes, bool in_project, std::chrono::milliseconds spacing) {
  Case c(bytes, in_project);
  const char* where = in_project ? "inside a project " : "outside projects ";
  const double mb = static_cast<double>(fs::file_size(c.log)) / (1024.0 * 1024.0);

  double cpu = cpu_seconds();
  auto wall = Clock::now();
  c.pass();
  std::printf("%5.0f MiB log, %s first pass: CPU %.3f s, wall %.3f s\n", mb, where, cpu_seconds() - cpu,
              std::chrono::duration<double>(Clock::now() - wall).count());

  cpu = cpu_seconds();
  wall = Clock::now();
  for (int i = 0; i < kAppends; ++i) {
    c.append_one();
    c.pass();
  }
  std::printf("%5.0f MiB log, %s %d appends, a pass after each: CPU %.3f s, wall %.3f s\n", mb, where, kAppends,
              cpu_seconds() - cpu, std::chrono::duration<double>(Clock::now() - wall).count());

  if (!run_sync(c.runtime, vesk::watcher::service::start_watcher(c.state))) std::exit(1);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up and the first polling pass
  cpu = cpu_seconds();
  for (int i = 0; i < kAppends; ++i) {
    c.append_one();
    std::this_thread::sleep_for(spacing);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the last debounced pass
  std::printf("%5.0f MiB log, %s %d appends %lld ms apart through the watcher: CPU %.3f s\n", mb, where, kAppends,
              static_cast<long long>(spacing.count()), cpu_seconds() - cpu);
}

}  // namespace

int main() {
  const char* env_spacing = std::getenv("VESK_BENCH_APPEND_MS");
  const std::chrono::milliseconds spacing(env_spacing ? std::atoi(env_spacing) : 250);
  for (bool in_project : {false, true}) {
    for (std::int64_t bytes : {std::int64_t{2} << 20, std::int64_t{150} << 20}) run_case(bytes, in_project, spacing);
  }
  return 0;
}
