// Time of one save_settings, the wait the user sees after pressing Save: 200 stored projects (found by a real
// scan of a temporary HOME) and both session folders present, so the watcher restart that every save runs has
// its full list of roots. Prints the median and 99th percentile of saves that change only the tray order, and of
// saves that flip launch at login (the entry written and synced, or removed). Target: under 100 ms median.
// Arguments: [saves] (default 60).
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/bootstrap.h"
#include "commands/scan.h"
#include "commands/settings.h"
#include "core/runtime.h"
#include "settings/input.h"
#include "support/temp_dir.h"

namespace {

using namespace vesk;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProjects = 200;
constexpr int kSessionFolders = 50;  // per agent, a few logs each

// Runs a coroutine on the runtime and blocks the calling thread until it ends; an exception thrown
// in it comes out of get(). Call it from outside the runtime's own threads, or the wait may hold
// up the thread that has to do the work.
template <class T>
T run_sync(Runtime& runtime, asio::awaitable<T> work) {
  return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
}

template <class T>
T checked(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// Writes 600 project files and 300 session logs, half of the logs for each agent. The codex logs
// share 20 day folders: s = 0, 20 and 40 all land in day 10, and the s in the file name keeps them
// apart.
void lay_out_home(const fs::path& home) {
  for (int p = 0; p < kProjects; ++p) {
    const auto planning = home / "Documents" / ("project-" + std::to_string(p)) / ".planning";
    vesk::testing::write_file(planning / "ROADMAP.md",
                              "# Roadmap\n\n## Phases\n\n- [x] **Phase 1: Start**\n- [ ] **Phase 2: Build**\n");
    vesk::testing::write_file(planning / "STATE.md", "# State\n\n## Current Position\n\nPhase: 2 of 2 (Build)\n");
    vesk::testing::write_file(planning / "config.json", "{}");
  }
  for (int s = 0; s < kSessionFolders; ++s) {
    for (int f = 0; f < 3; ++f) {
      vesk::testing::write_file(
          home / ".claude" / "projects" / ("-p" + std::to_string(s)) / ("s" + std::to_string(f) + ".jsonl"), "{}\n");
      vesk::testing::write_file(home / ".codex" / "sessions" / "2026" / "01" / std::to_string(10 + s % 20) /
                                    ("rollout-" + std::to_string(s) + "-" + std::to_string(f) + ".jsonl"),
                                "{}\n");
    }
  }
}

struct Figures {
  double median_ms;
  double p99_ms;
};

// Sorts its own copy and picks by rounded-down index. With 60 saves the median is index 29 (0.5 *
// 59 = 29.5) and p99 is index 58, the second slowest. ms must not be empty, or size() - 1 wraps
// around.
Figures figures(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1)))]; };
  return {at(0.5), at(0.99)};
}

}  // namespace

int main(int argc, char** argv) {
  // At least two saves, so each case writes both of its values; an argument that is not a number
  // reads as 0 and becomes 2.
  const int saves = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
  // Declared before the runtime and the state, so it is destroyed after them.
  vesk::testing::TempDir temp;
  const auto home = temp / "home";
  lay_out_home(home);

  Runtime runtime;
  auto state = checked(
      run_sync(runtime, bootstrap::bootstrap(bootstrap::AppHandle{temp / "data", home, &runtime, {}}, temp / "config")),
      "bootstrap");
  const auto scanned = checked(
      run_sync(runtime,
               commands::scan::scan_projects(*state.pool, home, [](std::string) -> Result<void> { return {}; })),
      "scan");
  // A scan that found fewer projects would leave the watcher a shorter list of roots, and the
  // times would not be those of the stated size.
  if (scanned.discovered_count != kProjects) {
    std::fprintf(stderr, "scan found %u projects, expected %d\n", static_cast<unsigned>(scanned.discovered_count),
                 kProjects);
    return 1;
  }

  // Both cases edit this one object, so each save carries every setting as last left and differs
  // from the one before in a single field.
  auto input =
      settings::SettingsInput::from(checked(run_sync(runtime, commands::settings::get_settings(state)), "load"));
  const auto time_saves = [&](auto&& change) {
    std::vector<double> ms;
    for (int i = 0; i < saves; ++i) {
      // The edit happens before the clock starts, so only the save is timed.
      change(input, i);
      const auto start = Clock::now();
      checked(run_sync(runtime, commands::settings::save_settings(state, input)), "save");
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return figures(std::move(ms));
  };

  // Even saves sort by progress and odd ones by name, so from the second save on the value always
  // changes.
  const auto tray_only = time_saves([](settings::SettingsInput& in, int i) {
    in.tray_bar_sort = i % 2 ? settings::TrayBarSort::Name : settings::TrayBarSort::Progress;
  });
  const auto autostart = time_saves([](settings::SettingsInput& in, int i) { in.autostart_enabled = i % 2 == 0; });

  std::size_t roots = 0;
  {
    // The roots are read under the mutex of watch_status, and the lock is released before
    // printing.
    std::shared_lock lock(state.watch_status->mutex);
    roots = state.watch_status->roots.size();
  }
  std::printf("save_settings, %d stored projects, %zu watch roots, %d saves per case\n", kProjects, roots, saves);
  std::printf("  tray order only:         median %7.2f ms   p99 %7.2f ms   (target: median < 100 ms)\n",
              tray_only.median_ms, tray_only.p99_ms);
  std::printf("  launch at login flipped: median %7.2f ms   p99 %7.2f ms\n", autostart.median_ms, autostart.p99_ms);
  return 0;
}
