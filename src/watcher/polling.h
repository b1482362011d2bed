// Polling: the shared list of folders that fell back to polling, and the polling task of a running watcher. Each
// pass re-runs the change dispatch on every listed folder, then stores every project below the scan roots whose
// `.planning` folder is not stored yet. When each pass starts is the schedule's decision (poll_schedule.h): the first
// at once, missed passes back to back after an overrun, then the start's own schedule. The period is injectable for
// tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "store/pool.h"
#include "watcher/poll_schedule.h"

namespace vesk::watcher::runtime {

struct PollingRoots {
  mutable std::shared_mutex mutex;
  std::vector<std::filesystem::path> roots;
};

// Appends a copy of `path` unless an equal path (watcher path equality) is listed.
void add_polling_root(PollingRoots& roots, const std::filesystem::path& path);
// Removes the entries equal to `path` (a project that left the cache).
void remove_polling_root(PollingRoots& roots, const std::filesystem::path& path);
std::vector<std::filesystem::path> polling_snapshot(const PollingRoots& roots);

struct PollingOptions {
  std::chrono::milliseconds period{std::chrono::seconds(60)};
  // Called at the start of every pass with its number (0 first) and the schedule it keeps (its origin is when the
  // task began), on the task; tests observe the schedule with it.
  std::function<void(std::uint64_t pass, const PollSchedule& schedule)> on_pass;
};

// Called after a discovery pass that stored projects, so the running watcher watches them too.
using ProjectsStored = std::function<asio::awaitable<void>()>;

// Runs until `aborted` is set (checked after every await), the task is cancelled or the cache is gone. As for the
// event task, `state` carries no pool: the cache is held only during a pass.
asio::awaitable<void> run_polling_loop(std::filesystem::path home, std::vector<std::filesystem::path> scan_roots,
                                       std::shared_ptr<PollingRoots> polling, app_state::AppState state,
                                       std::weak_ptr<store::Pool> pool, PollingOptions options,
                                       std::shared_ptr<std::atomic<bool>> aborted, ProjectsStored projects_stored);

// Stores the projects below the scan roots whose planning path text is not stored; returns how many it stored.
asio::awaitable<std::size_t> discover_new_projects(app_state::AppState state, std::filesystem::path home,
                                                   std::vector<std::filesystem::path> scan_roots,
                                                   std::shared_ptr<std::atomic<bool>> aborted = nullptr);

}  // namespace vesk::watcher::runtime
