// Watch status and error classification.
#include "watcher/watch_status.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "settings/input.h"

namespace vesk::watcher::service {

using app_state::WatchReasonCategory;

// Error texts are matched against an ordered table of phrases to give a category, and that
// category picks the fixed reason and hint which polling_status puts into a root's entry. Native
// entries get only a root text and a mode. The entries then go into the shared list, where the
// writers take the mutex exclusively and return whether the list changed, while read_status hands
// out a copy made under a shared lock. Entries are matched by the text of their root, so that text
// has to be formed the same way each time.
app_state::WatchReasonCategory classify_watch_error(std::string_view text) {
  std::string lower(text);
  // Only the bytes A to Z are shifted, so the result does not depend on the locale and the bytes
  // of UTF-8 characters beyond ASCII stay as they are.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::pair<std::string_view, WatchReasonCategory>, 9> kTable{{
      {"permission", WatchReasonCategory::Permission},
      {"denied", WatchReasonCategory::Permission},
      {"inotify", WatchReasonCategory::WatchLimit},
      {"watch limit", WatchReasonCategory::WatchLimit},
      {"too many open files", WatchReasonCategory::WatchLimit},
      {"no space left on device", WatchReasonCategory::WatchLimit},
      {"enospc", WatchReasonCategory::WatchLimit},
      {"filesystem", WatchReasonCategory::Filesystem},
      {"not supported", WatchReasonCategory::Filesystem},
  }};
  // Row order decides when several phrases occur: "inotify: Permission denied" gives Permission,
  // because "permission" stands above "inotify".
  for (const auto& [needle, category] : kTable) {
    if (lower.find(needle) != std::string::npos) return category;
  }
  return WatchReasonCategory::Unknown;
}

// The views point at string literals, so they stay valid for the whole run. Unknown leaves the
// switch and takes the text after it.
std::string_view reason_text(WatchReasonCategory category) {
  switch (category) {
    case WatchReasonCategory::Permission: return "Permission denied";
    case WatchReasonCategory::WatchLimit: return "System watch limit reached";
    case WatchReasonCategory::Filesystem: return "Filesystem does not support native watching";
    case WatchReasonCategory::Unknown: break;
  }
  return "Native watcher unavailable";
}

std::string_view fix_hint_text(WatchReasonCategory category) {
  switch (category) {
    case WatchReasonCategory::Permission:
      return "Check folder permissions, then restart the app to restore native watching.";
    case WatchReasonCategory::WatchLimit:
      return "Increase system watch/file descriptor limits or consult your OS docs, then restart the app.";
    case WatchReasonCategory::Filesystem: return "Move the project to a local folder or keep polling enabled.";
    case WatchReasonCategory::Unknown: break;
  }
  return "No action needed unless updates feel stale.";
}

std::vector<app_state::WatchRootStatus> native_statuses(const std::vector<std::filesystem::path>& roots) {
  std::vector<app_state::WatchRootStatus> out;
  out.reserve(roots.size());
  for (const auto& root : roots) {
    app_state::WatchRootStatus status;
    status.root = settings::display_path(root);
    status.mode = app_state::WatchMode::Native;
    out.push_back(std::move(status));
  }
  return out;
}

app_state::WatchRootStatus polling_status(std::string root_display, WatchReasonCategory category) {
  app_state::WatchRootStatus status;
  status.root = std::move(root_display);
  status.mode = app_state::WatchMode::Polling;
  status.reason_category = category;
  status.reason = std::string(reason_text(category));
  status.fix_hint = std::string(fix_hint_text(category));
  status.polling_interval_seconds = kPollingIntervalSeconds;
  status.retry_enabled = false;
  return status;
}

bool replace_status(app_state::WatchStatusList& list, std::vector<app_state::WatchRootStatus> statuses) {
  std::unique_lock lock(list.mutex);
  if (list.roots == statuses) return false;
  list.roots = std::move(statuses);
  return true;
}

bool upsert_root_status(app_state::WatchStatusList& list, app_state::WatchRootStatus status) {
  std::unique_lock lock(list.mutex);
  auto found = std::find_if(list.roots.begin(), list.roots.end(),
                            [&](const app_state::WatchRootStatus& entry) { return entry.root == status.root; });
  if (found == list.roots.end()) {
    list.roots.push_back(std::move(status));
    return true;
  }
  // An equal entry counts as no change, so repeating the same failure for a root returns false.
  if (*found == status) return false;
  *found = std::move(status);
  return true;
}

bool remove_root_statuses(app_state::WatchStatusList& list, const std::vector<std::string>& roots) {
  std::unique_lock lock(list.mutex);
  const auto before = list.roots.size();
  // Comparing sizes is enough because this only erases: 4 entries before and 3 after give true,
  // while texts that match no entry, or an empty roots, give false.
  std::erase_if(list.roots, [&](const app_state::WatchRootStatus& entry) {
    return std::find(roots.begin(), roots.end(), entry.root) != roots.end();
  });
  return list.roots.size() != before;
}

std::vector<app_state::WatchRootStatus> read_status(const app_state::WatchStatusList& list) {
  std::shared_lock lock(list.mutex);
  // The return value is copied before lock is destroyed, so the caller can use it without the
  // mutex.
  return list.roots;
}

}  // namespace vesk::watcher::service
