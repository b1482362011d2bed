// First stage of the watcher start (see the header): roots and statuses only.
#include "watcher/service.h"

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "settings/input.h"
#include "store/project_repo.h"

namespace vesk::watcher::service {

namespace {

std::vector<std::string_view> components(const std::string& text) {
  std::vector<std::string_view> out;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto cut = rest.find_first_of("/\\");
    const auto part = rest.substr(0, cut);
    if (!part.empty() && part != ".") out.push_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

std::vector<std::filesystem::path> resolve_scan_roots(const std::filesystem::path& home,
                                                      const settings::AppSettings& settings) {
  std::vector<std::filesystem::path> roots;
  for (const auto& root : settings.scan_roots) {
    auto expanded = settings::expand_home(root, home);
    if (settings::validate_scan_root(root, home)) roots.push_back(std::move(expanded));
  }
  return roots;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto& ta = a.native();
  const auto& tb = b.native();
  const bool a_absolute = !ta.empty() && (ta.front() == '/' || ta.front() == '\\');
  const bool b_absolute = !tb.empty() && (tb.front() == '/' || tb.front() == '\\');
  return a_absolute == b_absolute && components(ta) == components(tb);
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

bool replace_status(app_state::WatchStatusList& list, std::vector<app_state::WatchRootStatus> statuses) {
  std::unique_lock lock(list.mutex);
  if (list.roots == statuses) return false;
  list.roots = std::move(statuses);
  return true;
}

asio::awaitable<Result<ResolvedRoots>> resolve_watch_roots(app_state::AppState state) {
  auto loaded = co_await settings::load_settings(*state.pool, state.home_dir);
  if (!loaded) co_return fail(loaded.error());

  ResolvedRoots resolved;
  resolved.home_dir = state.home_dir;
  resolved.scan_roots = resolve_scan_roots(state.home_dir, *loaded);

  auto projects = co_await store::interact_list_projects(*state.pool);
  if (!projects) co_return fail(projects.error());
  for (const auto& project : *projects) resolved.watch_roots.emplace_back(project.planning_path);

  for (const char* sub : {".claude/projects", ".codex/sessions"}) {
    auto candidate = state.home_dir / sub;
    // By reference: g++ 12 destroys a by-value capture with a destructor twice when the closure is a coroutine's
    // argument; `candidate` outlives the await.
    auto exists = co_await state.runtime->blocking([&]() -> Result<bool> {
      std::error_code ec;
      auto st = std::filesystem::status(candidate, ec);
      return !ec && std::filesystem::exists(st);
    });
    if (!exists) co_return fail(exists.error());
    if (!*exists) continue;
    bool listed = false;
    for (const auto& root : resolved.watch_roots) listed = listed || same_path(root, candidate);
    if (!listed) resolved.watch_roots.push_back(std::move(candidate));
  }

  resolved.status_changed = replace_status(*state.watch_status, native_statuses(resolved.watch_roots));
  co_return resolved;
}

asio::awaitable<Result<bool>> start_watcher(app_state::AppState state) {
  auto resolved = co_await resolve_watch_roots(std::move(state));
  if (!resolved) co_return fail(resolved.error());
  co_return resolved->status_changed;
}

}  // namespace vesk::watcher::service
