// Watcher start, first stage: resolves the watch roots (the `.planning` folder of every stored project and the
// two session-log folders that exist) and publishes one native status per root. Nothing is watched yet; the
// debouncer, the event task and the polling task come with the folder watcher itself.
#pragma once

#include <filesystem>
#include <vector>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "app_state/watch_status.h"
#include "core/app_error.h"
#include "settings/settings.h"

namespace vesk::watcher {

// What a successful start leaves running. Nothing yet: the slot stays empty.
class WatcherRuntime {};

namespace service {

struct ResolvedRoots {
  std::filesystem::path home_dir;
  std::vector<std::filesystem::path> watch_roots;
  std::vector<std::filesystem::path> scan_roots;
  bool status_changed = false;
};

// The scan roots expanded against the home folder, in settings order, duplicates kept. A root that fails the
// scan-root check (outside the home folder, the home folder itself, "/") is left out: a stale root must not stop
// the start, and the scanner reports it when it walks.
std::vector<std::filesystem::path> resolve_scan_roots(const std::filesystem::path& home,
                                                      const settings::AppSettings& settings);

// Component-wise path equality ("/" and "\" separate; empty and "." components do not count; exact case).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// One native entry per root, in order.
std::vector<app_state::WatchRootStatus> native_statuses(const std::vector<std::filesystem::path>& roots);

// Replaces the list unless it is equal entry by entry; true when it changed.
bool replace_status(app_state::WatchStatusList& list, std::vector<app_state::WatchRootStatus> statuses);

// Loads the settings, resolves the scan roots, lists the stored projects' `.planning` folders (most recent
// activity first), adds ~/.claude/projects and ~/.codex/sessions when they exist and are not listed yet, and
// publishes the native statuses. Errors: the settings load's, Store for the project list, Io for a failed
// blocking task; the status list is then left as it was.
asio::awaitable<Result<ResolvedRoots>> resolve_watch_roots(app_state::AppState state);

// Resolves the roots and publishes their statuses; true when the status list changed.
asio::awaitable<Result<bool>> start_watcher(app_state::AppState state);

}  // namespace service
}  // namespace vesk::watcher
