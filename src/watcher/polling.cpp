// Polling loop and discovery pass.
#include "watcher/polling.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "scan/discovery.h"
#include "settings/input.h"
#include "store/project_repo.h"
#include "watcher/paths.h"
#include "watcher/refresh.h"

namespace vesk::watcher::runtime {

namespace fs = std::filesystem;

namespace {

bool is_aborted(const std::shared_ptr<std::atomic<bool>>& aborted) {
  // A null flag counts as not aborted.
  return aborted && aborted->load();
}

}  // namespace

void add_polling_root(PollingRoots& roots, const fs::path& path) {
  // Search and append share one exclusive lock, so two callers cannot both add the same path.
  std::unique_lock lock(roots.mutex);
  for (const auto& entry : roots.roots) {
    if (same_path(entry, path)) return;
  }
  roots.roots.push_back(path);
}

void remove_polling_root(PollingRoots& roots, const fs::path& path) {
  std::unique_lock lock(roots.mutex);
  // Compared by components, so an entry spelled with a trailing slash is removed too.
  std::erase_if(roots.roots, [&](const fs::path& entry) { return same_path(entry, path); });
}

std::vector<fs::path> polling_snapshot(const PollingRoots& roots) {
  std::shared_lock lock(roots.mutex);
  // Returns a copy, so the caller can await between entries without holding the lock.
  return roots.roots;
}

asio::awaitable<std::size_t> discover_new_projects(app_state::AppState state, fs::path home,
                                                   std::vector<fs::path> scan_roots,
                                                   std::shared_ptr<std::atomic<bool>> aborted) {
  std::set<std::string> known;
  // A failed listing leaves `known` empty, and every candidate is then treated as new.
  if (auto projects = co_await store::interact_list_projects(*state.pool)) {
    for (const auto& project : *projects) known.insert(project.planning_path);
  }
  std::size_t stored = 0;
  for (const auto& scan_root : scan_roots) {
    // The lambda refers to variables in this coroutine's frame, which stays alive while the
    // coroutine is suspended on the walk.
    auto walk = [&]() { return scan::discover_projects(scan_root, home); };
    auto candidates = co_await state.runtime->blocking(walk);
    if (is_aborted(aborted)) co_return stored;
    // A root that cannot be walked is skipped for this pass, and the remaining roots are still
    // searched.
    if (!candidates) continue;
    for (const auto& candidate : *candidates) {
      // The candidate goes through display_path because it is looked up as text among the stored
      // planning paths.
      if (known.contains(settings::display_path(candidate.planning_path))) continue;
      auto refreshed = co_await refresh::refresh_planning_folder(candidate.planning_path, state);
      if (is_aborted(aborted)) co_return stored;
      // A failed refresh is not counted. The folder stays out of `known`, which is read anew on
      // each call, so a later pass can try again.
      if (!refreshed) continue;
      ++stored;
      refresh::request_tray_refresh(state);
    }
  }
  co_return stored;
}

asio::awaitable<void> run_polling_loop(fs::path home, std::vector<fs::path> scan_roots,
                                       std::shared_ptr<PollingRoots> polling, app_state::AppState idle_state,
                                       std::weak_ptr<store::Pool> pool, PollingOptions options,
                                       std::shared_ptr<std::atomic<bool>> aborted, ProjectsStored projects_stored) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // The origin is fixed once, before the loop, which makes pass 0 due immediately.
  const PollSchedule schedule(PollSchedule::Clock::now(), options.period);
  for (std::uint64_t pass = 0;; ++pass) {
    timer.expires_at(schedule.start(pass, PollSchedule::Clock::now()));
    // as_tuple hands a cancelled wait back as an error code instead of throwing, so the loop can
    // end quietly.
    auto [ec] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec || is_aborted(aborted)) co_return;
    // The cache is held for one pass only. The copy ends with the iteration, so the timer wait
    // does not keep the pool open.
    app_state::AppState state = idle_state;
    state.pool = pool.lock();
    if (!state.pool) co_return;
    if (options.on_pass) options.on_pass(pass, schedule);
    // Works on a snapshot: a root added during the pass is polled from the next one on, and one
    // removed meanwhile may still be refreshed once.
    for (const auto& path : polling_snapshot(*polling)) {
      co_await refresh::refresh_path(home, path, state);
      if (is_aborted(aborted)) co_return;
    }
    const auto stored = co_await discover_new_projects(state, home, scan_roots, aborted);
    if (is_aborted(aborted)) co_return;
    // Called once per pass however many projects were stored, and skipped when no callback was
    // given.
    if (stored > 0 && projects_stored) co_await projects_stored();
  }
}

}  // namespace vesk::watcher::runtime
