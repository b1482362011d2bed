// Start-up figures of the real app: the time from starting the process to the page's first paint (the app prints
// a marker when VESK_REPORT_FIRST_PAINT=1), and the resident memory of our own process at that moment and a
// second later, with the web engine's helper processes shown apart. Each run starts from a fresh temporary home;
// the first run also creates the cache. Needs a display: run it as `xvfb-run -a build/bench/startup_bench`.
// Arguments: [runs] [path to vesk-dashboard] (default: 5 runs, the executable beside the bench folder).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double first_paint_ms = 0;  // measured here, from fork to the marker line
  long app_reported_ms = -1;  // the app's own count from its process start time
  long rss_kib = 0;           // our process at first paint
  long rss_settled_kib = 0;   // our process one second later
  long anon_settled_kib = 0;  // of that, memory of its own (not shared library pages)
  long helpers_kib = 0;       // the web engine's processes, one second later
};

// A /proc/<pid>/status figure in KiB ("VmRSS", "RssAnon"); 0 when the process is gone.
long status_kib(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return 0;
}
long rss_kib(pid_t pid) {
  return status_kib(pid, "VmRSS");
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    pid_t child;
    while (children >> child) {
      out.push_back(child);
      for (pid_t grandchild : children_of(child)) out.push_back(grandchild);
    }
  }
  return out;
}

std::optional<Run> run_once(const std::filesystem::path& app) {
  vesk::testing::TempDir temp;
  for (const char* sub : {"home", "data", "config", "cache"}) std::filesystem::create_directories(temp / sub);

  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const auto started = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    setenv("HOME", (temp / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
    setenv("VESK_REPORT_FIRST_PAINT", "1", 1);
    execl(app.c_str(), app.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);

  Run run;
  std::string buffer;
  bool painted = false;
  const auto deadline = started + std::chrono::seconds(30);
  while (!painted && Clock::now() < deadline) {
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    const auto at = buffer.find("vesk-first-paint ");
    if (at != std::string::npos && buffer.find('\n', at) != std::string::npos) {
      run.first_paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      run.app_reported_ms = std::atol(buffer.c_str() + at + 17);
      run.rss_kib = rss_kib(pid);
      painted = true;
    }
  }
  if (painted) {
    usleep(1000 * 1000);
    run.rss_settled_kib = rss_kib(pid);
    run.anon_settled_kib = status_kib(pid, "RssAnon");
    for (pid_t helper : children_of(pid)) run.helpers_kib += rss_kib(helper);
  }
  const auto helpers = children_of(pid);
  kill(pid, SIGTERM);
  for (pid_t helper : helpers) kill(helper, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  if (!painted) {
    std::cerr << "no first paint within 30 s (is there a display? try xvfb-run -a)\n";
    return std::nullopt;
  }
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::filesystem::path app;
  if (argc > 2) {
    app = argv[2];
  } else {
    app = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "vesk-dashboard";
  }
  if (!std::filesystem::exists(app)) {
    std::cerr << "no app at " << app << "\n";
    return 1;
  }
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::cerr << "startup_bench needs a display: run it as `xvfb-run -a " << argv[0] << "`\n";
    return 1;
  }

  std::printf("startup of %s, %d runs, each from a fresh home\n", app.c_str(), runs);
  std::printf("%4s %16s %14s %12s %14s %15s %17s\n", "run", "first paint ms", "app says ms", "RSS KiB", "RSS +1 s KiB",
              "anon +1 s KiB", "web helpers KiB");
  std::vector<double> paint, rss, settled, anon;
  for (int i = 1; i <= runs; ++i) {
    auto run = run_once(app);
    if (!run) return 1;
    std::printf("%4d %16.1f %14ld %12ld %14ld %15ld %17ld\n", i, run->first_paint_ms, run->app_reported_ms,
                run->rss_kib, run->rss_settled_kib, run->anon_settled_kib, run->helpers_kib);
    anon.push_back(static_cast<double>(run->anon_settled_kib));
    paint.push_back(run->first_paint_ms);
    rss.push_back(static_cast<double>(run->rss_kib));
    settled.push_back(static_cast<double>(run->rss_settled_kib));
  }
  std::printf(
      "median: first paint %.1f ms; our process %.1f MiB resident at first paint, %.1f MiB a second later "
      "(%.1f MiB of it its own, the rest shared library pages)\n",
      median(paint), median(rss) / 1024.0, median(settled) / 1024.0, median(anon) / 1024.0);
  return 0;
}
