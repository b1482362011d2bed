// Change dispatch (see the header).
#include "watcher/refresh.h"

#include <sys/stat.h>

#include <set>
#include <system_error>
#include <utility>

#include "core/events.h"
#include "watcher/paths.h"
#include "watcher/session_pass.h"

namespace vesk::watcher::refresh {

namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folder_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

// Depth first in listing order, as a recursion would go, but with the open folders on a stack of their own: how
// deep a tree goes is up to whoever wrote it, and the thread's stack is not.
void walk(const fs::path& folder, std::vector<fs::path>& list, std::set<FolderId>& visited) {
  std::vector<fs::directory_iterator> open;
  std::error_code ec;
  open.emplace_back(folder, ec);
  if (ec) return;
  while (!open.empty()) {
    fs::directory_iterator& it = open.back();
    if (it == fs::directory_iterator()) {
      open.pop_back();
      continue;
    }
    const fs::path entry = it->path();
    it.increment(ec);
    if (ec) open.back() = fs::directory_iterator();  // this folder ends here; the ones above go on
    if (auto id = folder_id(entry)) {
      if (!visited.insert(*id).second) continue;
      fs::directory_iterator below(entry, ec);
      if (!ec) open.push_back(std::move(below));
      continue;
    }
    if (has_jsonl_extension(entry)) list.push_back(entry);
  }
}

}  // namespace

void collect_jsonl_files(const fs::path& folder, std::vector<fs::path>& list) {
  std::set<FolderId> visited;
  const auto own = folder_id(folder);
  if (!own) return;
  visited.insert(*own);
  std::error_code ec;
  fs::path ancestor = fs::canonical(folder, ec);
  while (!ec && ancestor.has_relative_path()) {
    ancestor = ancestor.parent_path();
    if (auto id = folder_id(ancestor)) visited.insert(*id);
  }
  walk(folder, list, visited);
}

std::optional<store::SessionSource> session_source_of(const fs::path& home, const fs::path& path) {
  if (same_path(path, home / ".claude/projects")) return store::SessionSource::Claude;
  if (same_path(path, home / ".codex/sessions")) return store::SessionSource::Codex;
  return std::nullopt;
}

void request_tray_refresh(const app_state::AppState& state) {
  if (state.request_tray_refresh) state.request_tray_refresh(state);
}

asio::awaitable<Result<scan::refresh::RefreshOutcome>> refresh_planning_folder(fs::path planning,
                                                                               app_state::AppState state) {
  // The parent of the folder itself, also when the path is written with a trailing separator.
  const auto& text = planning.native();
  const auto end = text.find_last_not_of('/');
  fs::path root = fs::path(end == std::string::npos ? text : text.substr(0, end + 1)).parent_path();
  // A named candidate: g++ 12 destroys a temporary argument of a coroutine inside a co_await expression twice.
  scan::ProjectCandidate candidate{std::move(root), planning};
  auto outcome = co_await scan::refresh::refresh_project(std::move(candidate), *state.pool);
  if (!outcome) co_return fail(outcome.error());
  events::emit_app_event(state.emit, events::ProjectUpdated{outcome->project_id});
  co_return outcome;
}

asio::awaitable<void> refresh_path(fs::path home, fs::path path, app_state::AppState state) {
  if (is_planning_folder(path)) {
    auto refreshed = co_await refresh_planning_folder(path, state);
    if (refreshed) request_tray_refresh(state);
    co_return;
  }
  const auto source = session_source_of(home, path);
  if (!source) co_return;
  auto walk_task = [&]() -> Result<std::vector<fs::path>> {
    std::vector<fs::path> files;
    collect_jsonl_files(path, files);
    return files;
  };
  auto files = co_await state.runtime->blocking(walk_task);
  if (!files) co_return;
  for (auto& file : *files) {
    co_await runtime::index_changed_session_files(state, std::move(file), *source);
  }
}

}  // namespace vesk::watcher::refresh
