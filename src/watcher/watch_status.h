// Watch status: the classification of watch-error texts, the fixed reason and hint texts, and the operations on the
// shared status list. Every write holds the list's write lock for its whole read-compare-store, so an upsert from
// the event task cannot lose a list that a concurrent start stored in between.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/app_state.h"
#include "app_state/watch_status.h"

namespace vesk::watcher::service {

inline constexpr std::uint64_t kPollingIntervalSeconds = 60;

// First hit, in this order, in the text with ASCII letters lower-cased: "permission", "denied" → permission;
// "inotify", "watch limit", "too many open files", "no space left on device", "enospc" → watchLimit;
// "filesystem", "not supported" → filesystem; else unknown.
app_state::WatchReasonCategory classify_watch_error(std::string_view text);

std::string_view reason_text(app_state::WatchReasonCategory category);
std::string_view fix_hint_text(app_state::WatchReasonCategory category);

// One native entry per root, in order (root = the path's display text).
std::vector<app_state::WatchRootStatus> native_statuses(const std::vector<std::filesystem::path>& roots);
app_state::WatchRootStatus polling_status(std::string root_display, app_state::WatchReasonCategory category);

// Replaces the list unless it is equal entry by entry; true when it changed.
bool replace_status(app_state::WatchStatusList& list, std::vector<app_state::WatchRootStatus> statuses);
// Puts the entry in place of the first with the same root text (keeping its position), or appends it; true when
// the list changed.
bool upsert_root_status(app_state::WatchStatusList& list, app_state::WatchRootStatus status);
// Removes every entry whose root text is one of `roots`; true when the list changed.
bool remove_root_statuses(app_state::WatchStatusList& list, const std::vector<std::string>& roots);
std::vector<app_state::WatchRootStatus> read_status(const app_state::WatchStatusList& list);

}  // namespace vesk::watcher::service
