// Watcher start and the project sync (see the header). Tasks get a copy of the state without the
// supervisor slot and without the pool: a task that held either would keep its own WatcherRuntime alive or keep
// the cache open after its owner dropped the state. They lock weak handles (the pool, their own WatcherRuntime) per
// unit of work.
#include "watcher/service.h"

#include <string>
#include <system_error>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

#include "core/events.h"
#include "settings/input.h"
#include "store/project_repo.h"
#include "watcher/event_loop.h"

namespace vesk::watcher::service {

namespace fs = std::filesystem;

namespace {

// The completion of a task: keeps its cancellation signal alive until the coroutine is done; errors are dropped.
struct TaskDone {
  std::shared_ptr<asio::cancellation_signal> signal;
  void operator()(std::exception_ptr) const {}
};

template <class MakeTask>
TaskHandle spawn_task(asio::any_io_executor executor, MakeTask make) {
  TaskHandle handle;
  handle.aborted = std::make_shared<std::atomic<bool>>(false);
  handle.signal = std::make_shared<asio::cancellation_signal>();
  handle.strand.emplace(asio::make_strand(std::move(executor)));
  asio::co_spawn(*handle.strand, make(handle.aborted),
                 asio::bind_cancellation_slot(handle.signal->slot(), TaskDone{handle.signal}));
  return handle;
}

// Brings `running` in line with the stored projects; announces a changed status list.
asio::awaitable<void> sync_runtime(app_state::AppState state, std::shared_ptr<WatcherRuntime> running) {
  auto projects = co_await store::interact_list_projects(*state.pool);
  if (!projects) co_return;
  std::vector<fs::path> stored;
  for (const auto& project : *projects) stored.emplace_back(project.planning_path);
  auto work = [&]() -> Result<bool> { return running->sync_projects(stored, *state.watch_status); };
  auto changed = co_await state.runtime->blocking(work);
  if (changed && *changed) events::emit_app_event(state.emit, events::WatcherStatusChanged{});
}

// The polling task syncs its own WatcherRuntime, which may not be in the slot yet (the first pass runs at once).
asio::awaitable<void> sync_through(std::weak_ptr<WatcherRuntime> runtime, std::weak_ptr<store::Pool> pool,
                                   app_state::AppState state) {
  auto running = runtime.lock();
  state.pool = pool.lock();
  if (!running || !state.pool) co_return;
  co_await sync_runtime(std::move(state), std::move(running));
}

}  // namespace

std::vector<fs::path> resolve_scan_roots(const fs::path& home, const settings::AppSettings& settings) {
  std::vector<fs::path> roots;
  for (const auto& root : settings.scan_roots) {
    auto expanded = settings::expand_home(root, home);
    if (settings::validate_scan_root(root, home)) roots.push_back(std::move(expanded));
  }
  return roots;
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
      auto st = fs::status(candidate, ec);
      return !ec && fs::exists(st);
    });
    if (!exists) co_return fail(exists.error());
    if (!*exists) continue;
    bool listed = false;
    for (const auto& root : resolved.watch_roots) listed = listed || same_path(root, candidate);
    if (!listed) resolved.watch_roots.push_back(std::move(candidate));
  }

  resolved.status_changed =
      service::replace_status(*state.watch_status, service::native_statuses(resolved.watch_roots));
  co_return resolved;
}

asio::awaitable<Result<bool>> start_watcher(app_state::AppState state) {
  StartOptions defaults;  // named: see refresh_planning_folder on temporaries inside co_await
  co_return co_await start_watcher(std::move(state), std::move(defaults));
}

asio::awaitable<Result<bool>> start_watcher(app_state::AppState state, StartOptions options) {
  const auto previous_status = service::read_status(*state.watch_status);
  auto resolved = co_await resolve_watch_roots(state);
  if (!resolved) co_return fail(resolved.error());

  auto channel = std::make_shared<WatcherChannel>(state.runtime->executor());
  auto roots = std::make_shared<WatchedRoots>();
  roots->all = resolved->watch_roots;
  ChangeRouter router{roots, std::make_shared<DebounceState>(), std::make_shared<DebounceState>(),
                      // Weak: the change layer's thread must never own the channel, whose asio parts must go
                      // before the asynchronous runtime (state.runtime) does.
                      [weak = std::weak_ptr<WatcherChannel>(channel)](const WatcherMessage& message) {
                        auto strong = weak.lock();
                        return strong && strong->send(message);
                      }};
  auto created = options.factory(options.debounce,
                                 [router](DebounceResult result) { on_debounced_events(router, std::move(result)); });
  if (!created) {
    // Nothing new runs: the list must again describe the runtime that keeps running.
    service::replace_status(*state.watch_status, previous_status);
    co_return fail(AppError::io(created.error().display()));
  }
  auto runtime_obj = std::make_shared<WatcherRuntime>();
  runtime_obj->watcher = std::move(*created);
  runtime_obj->channel = channel;
  runtime_obj->roots = roots;
  runtime_obj->polling = std::make_shared<runtime::PollingRoots>();

  std::vector<app_state::WatchRootStatus> statuses;
  std::vector<fs::path> native;
  std::vector<fs::path> polled;
  auto watch_all = [&]() -> Result<void> {
    for (const auto& root : resolved->watch_roots) {
      auto followed = watch_or_poll(*runtime_obj->watcher, root);
      (followed.native ? native : polled).push_back(root);
      statuses.push_back(std::move(followed.status));
    }
    return {};
  };
  if (auto watched = co_await state.runtime->blocking(watch_all); !watched) {
    runtime_obj.reset();  // stops the change layer; no task runs yet
    service::replace_status(*state.watch_status, previous_status);
    co_return fail(watched.error());
  }
  const bool changed = service::replace_status(*state.watch_status, std::move(statuses));
  {
    std::unique_lock lock(roots->mutex);
    roots->native = std::move(native);
  }
  auto polling_roots = runtime_obj->polling;
  polling_roots->roots = std::move(polled);

  app_state::AppState task_state = state;
  task_state.watcher_runtime.reset();
  task_state.pool.reset();
  std::weak_ptr<WatcherRuntime> self = runtime_obj;
  std::weak_ptr<store::Pool> pool = state.pool;
  const auto executor = state.runtime->executor();
  runtime_obj->event_task = spawn_task(executor, [&](std::shared_ptr<std::atomic<bool>> aborted) {
    return runtime::run_event_loop(channel, resolved->home_dir, roots, polling_roots, task_state, pool,
                                   std::move(aborted));
  });
  runtime_obj->polling_task = spawn_task(executor, [&](std::shared_ptr<std::atomic<bool>> aborted) {
    runtime::ProjectsStored stored = [self, pool, task_state]() { return sync_through(self, pool, task_state); };
    return runtime::run_polling_loop(resolved->home_dir, resolved->scan_roots, polling_roots, task_state, pool,
                                     options.polling, std::move(aborted), std::move(stored));
  });
  replace_runtime(*state.watcher_runtime, std::move(runtime_obj));
  co_return resolved->status_changed || changed;
}

void replace_runtime(app_state::SupervisorSlot& slot, std::shared_ptr<WatcherRuntime> runtime) {
  std::shared_ptr<WatcherRuntime> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.runtime, std::move(runtime));
  }
  previous.reset();  // destroyed outside the lock
}

asio::awaitable<void> sync_project_watches(app_state::AppState state) {
  std::shared_ptr<WatcherRuntime> running;
  if (state.watcher_runtime) {
    std::lock_guard lock(state.watcher_runtime->mutex);
    running = state.watcher_runtime->runtime;
  }
  if (!running) co_return;
  co_await sync_runtime(std::move(state), std::move(running));
}

}  // namespace vesk::watcher::service
