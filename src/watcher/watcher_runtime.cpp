// What a watcher start leaves running (see the header).
#include "watcher/watcher_runtime.h"

#include <string>
#include <utility>

#include <asio/post.hpp>

#include "settings/input.h"
#include "watcher/paths.h"
#include "watcher/watch_status.h"

namespace vesk::watcher {

namespace fs = std::filesystem;

// Roots are followed natively where the watcher accepts them and by polling otherwise, and
// sync_projects carries that choice into the routed roots, the polling list and the status list.
// It compares a copy of the current roots with the stored folders, then applies additions before
// removals. It uses watcher, roots and polling without a null check, so they must be set before it
// is called. Ending goes through TaskHandle::abort, which asks a task to stop and does not wait
// for it.
RootWatch watch_or_poll(ChangeWatcher& watcher, const fs::path& root) {
  auto watched = watcher.watch(root);
  if (watched) return RootWatch{service::native_statuses({root}).front(), true};
  const auto category = service::classify_watch_error(watched.error().display());
  return RootWatch{service::polling_status(settings::display_path(root), category), false};
}

void TaskHandle::abort() const {
  if (aborted) aborted->store(true);
  // The emit runs on the strand because a cancellation_signal is not thread-safe, and the lambda's
  // own shared_ptr keeps it alive until then.
  if (signal && strand) {
    asio::post(*strand, [signal = signal] { signal->emit(asio::cancellation_type::terminal); });
  }
}

WatcherRuntime::~WatcherRuntime() {
  event_task.abort();
  polling_task.abort();
  if (channel) channel->close();
  if (watcher) watcher->stop();
}

bool WatcherRuntime::sync_projects(const std::vector<fs::path>& stored_planning, app_state::WatchStatusList& status) {
  std::lock_guard lock(sync_mutex_);
  const auto current = roots->all_copy();
  auto listed = [](const std::vector<fs::path>& list, const fs::path& path) {
    for (const auto& entry : list) {
      if (same_path(entry, path)) return true;
    }
    return false;
  };
  std::vector<fs::path> added;
  for (const auto& path : stored_planning) {
    // Checking added as well keeps a folder stored twice from being added twice.
    if (is_planning_folder(path) && !listed(current, path) && !listed(added, path)) added.push_back(path);
  }
  std::vector<fs::path> removed;
  for (const auto& path : current) {
    // Roots that are not planning folders are never dropped here, whatever is stored.
    if (is_planning_folder(path) && !listed(stored_planning, path)) removed.push_back(path);
  }
  bool changed = false;
  for (const auto& path : added) {
    {
      // Listed before the watch exists, so no change that comes right after it is routed nowhere.
      std::unique_lock roots_lock(roots->mutex);
      roots->all.push_back(path);
    }
    auto followed = watch_or_poll(*watcher, path);
    if (followed.native) {
      std::unique_lock roots_lock(roots->mutex);
      roots->native.push_back(path);
    } else {
      runtime::add_polling_root(*polling, path);
    }
    // The call stands left of || so that it runs even when changed is already true.
    changed = service::upsert_root_status(status, std::move(followed.status)) || changed;
  }
  std::vector<std::string> removed_texts;
  for (const auto& path : removed) {
    watcher->unwatch(path);
    {
      std::unique_lock roots_lock(roots->mutex);
      std::erase_if(roots->all, [&](const fs::path& entry) { return same_path(entry, path); });
      std::erase_if(roots->native, [&](const fs::path& entry) { return same_path(entry, path); });
    }
    runtime::remove_polling_root(*polling, path);
    removed_texts.push_back(settings::display_path(path));
  }
  // These texts come from display_path, as the root texts of the status entries do, so they match
  // the entries to remove.
  if (!removed_texts.empty()) changed = service::remove_root_statuses(status, removed_texts) || changed;
  return changed;
}

}  // namespace vesk::watcher
