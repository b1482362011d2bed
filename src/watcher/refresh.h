// Change dispatch: what one folder the watcher has to look at turns into. A `.planning` folder is parsed and
// stored again ("project:updated", then a tray request); a session root (the home folder's ".claude/projects" or
// ".codex/sessions" itself) has every log below it passed to the incremental pass, one after another; anything
// else is left alone. Failures are dropped: the next change or polling pass tries again.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "core/app_error.h"
#include "scan/refresh.h"
#include "store/session_source.h"

namespace vesk::watcher::refresh {

asio::awaitable<void> refresh_path(std::filesystem::path home, std::filesystem::path path, app_state::AppState state);

// Refreshes the project of this `.planning` folder (its parent is the project root) and sends "project:updated".
// Errors: those of the single-project refresh; nothing is sent then.
asio::awaitable<Result<scan::refresh::RefreshOutcome>> refresh_planning_folder(std::filesystem::path planning,
                                                                               app_state::AppState state);

// The source of the session root that equals `path` (watcher path equality), or none.
std::optional<store::SessionSource> session_source_of(const std::filesystem::path& home,
                                                      const std::filesystem::path& path);

// Appends the `.jsonl` files below `folder`, depth first in listing order, following links to folders. A folder
// is entered once (by device and inode), and never a folder that contains `folder` itself (a link to "/" or to the
// home folder would otherwise walk the whole disk). Unreadable folders and entries are skipped.
void collect_jsonl_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& list);

// The tray request of the state, if the app set one.
void request_tray_refresh(const app_state::AppState& state);

}  // namespace vesk::watcher::refresh
