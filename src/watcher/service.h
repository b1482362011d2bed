// Watcher start: resolves the watch roots (the `.planning` folder of every stored project and the session-log
// folders that exist), publishes their status, creates the channel and the change layer with its handler, watches
// each root (a root that cannot be watched falls back to 60-second polling), starts the event and polling tasks,
// and installs the result (watcher_runtime.h) in the supervisor slot, destroying the previous runtime. A start that
// fails puts back the status list that was there before it, so the status never claims a watcher that is not running.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "app_state/watch_status.h"
#include "core/app_error.h"
#include "settings/settings.h"
#include "watcher/change_watcher.h"
#include "watcher/inotify_watcher.h"
#include "watcher/paths.h"
#include "watcher/polling.h"
#include "watcher/watch_status.h"
#include "watcher/watcher_runtime.h"

namespace vesk::watcher::service {

using ::vesk::watcher::same_path;

struct ResolvedRoots {
  std::filesystem::path home_dir;
  std::vector<std::filesystem::path> watch_roots;
  std::vector<std::filesystem::path> scan_roots;
  bool status_changed = false;
};

// What tests and the benchmark change; the app uses the defaults.
struct StartOptions {
  ChangeWatcherFactory factory = inotify_factory();
  std::chrono::milliseconds debounce{500};
  runtime::PollingOptions polling;
};

// The scan roots expanded against the home folder, in settings order, duplicates kept. A root that fails the
// scan-root check (outside the home folder, the home folder itself, "/") is left out: a stale root must not stop
// the start, and the scanner reports it when it walks.
std::vector<std::filesystem::path> resolve_scan_roots(const std::filesystem::path& home,
                                                      const settings::AppSettings& settings);

// Loads the settings, resolves the scan roots, lists the stored projects' `.planning` folders (most recent
// activity first), adds ~/.claude/projects and ~/.codex/sessions when they exist and are not listed yet, and
// publishes the native statuses. Errors: the settings load's, Store for the project list, Io for a failed
// blocking task; the status list is then left as it was.
asio::awaitable<Result<ResolvedRoots>> resolve_watch_roots(app_state::AppState state);

// The whole start; true when the status list changed. Errors: those of resolve_watch_roots, Io when the change
// layer cannot be created (the previous status list is put back and the previous runtime keeps running).
asio::awaitable<Result<bool>> start_watcher(app_state::AppState state);
asio::awaitable<Result<bool>> start_watcher(app_state::AppState state, StartOptions options);

// Installs `runtime` and destroys the previous one outside the lock.
void replace_runtime(app_state::SupervisorSlot& slot, std::shared_ptr<WatcherRuntime> runtime);

// After a scan, a rebuild or a discovery pass: watch the `.planning` folders of projects stored since the start and
// drop those of projects that are gone; sends "watcher:status-changed" when the status list changed. Does nothing
// without a running watcher; failures are dropped (the next scan or save tries again).
asio::awaitable<void> sync_project_watches(app_state::AppState state);

}  // namespace vesk::watcher::service
