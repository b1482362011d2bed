// The watcher's event task.
#include "watcher/event_loop.h"

#include <utility>

#include "core/events.h"
#include "settings/input.h"
#include "watcher/refresh.h"
#include "watcher/session_pass.h"
#include "watcher/watch_status.h"

namespace vesk::watcher::runtime {

void handle_errors(const Errors& message, const WatchedRoots& roots, runtime::PollingRoots& polling_roots,
                   const app_state::AppState& state) {
  for (const auto& error : message.errors) {
    const auto category = service::classify_watch_error(error.text);
    const auto affected = error.paths.empty() ? roots.native_copy() : error.paths;
    for (const auto& path : affected) {
      // Polling list first, then status: a root shown as polling is already polled.
      runtime::add_polling_root(polling_roots, path);
      if (service::upsert_root_status(*state.watch_status,
                                      service::polling_status(settings::display_path(path), category))) {
        events::emit_app_event(state.emit, events::WatcherStatusChanged{});
      }
    }
  }
}

asio::awaitable<void> run_event_loop(std::shared_ptr<WatcherChannel> channel, std::filesystem::path home,
                                     std::shared_ptr<WatchedRoots> roots,
                                     std::shared_ptr<runtime::PollingRoots> polling_roots,
                                     app_state::AppState idle_state, std::weak_ptr<store::Pool> pool,
                                     std::shared_ptr<std::atomic<bool>> aborted) {
  while (true) {
    auto message = co_await channel->receive();
    // An empty message means the channel closed or the wait was cancelled. A message that arrives
    // with `aborted` set is dropped unhandled.
    if (!message || *aborted) co_return;
    // A fresh copy per message takes the pool, so `idle_state` stays without one and the strong
    // reference ends with this iteration, before the next wait.
    app_state::AppState state = idle_state;
    state.pool = pool.lock();
    // An expired weak pointer never becomes valid again, so there is nothing to wait for.
    if (!state.pool) co_return;
    // The pointer refers into `message`, which stays in the coroutine frame across the await, so
    // its path can be moved out.
    if (auto* project = std::get_if<ProjectChanged>(&*message)) {
      co_await refresh::refresh_path(home, std::move(project->planning_folder), state);
    } else if (auto* session = std::get_if<SessionFileChanged>(&*message)) {
      co_await runtime::index_changed_session_files(state, std::move(session->path), session->source);
    } else {
      // The variant has three alternatives, so only Errors is left here. This branch runs without
      // suspending.
      handle_errors(std::get<Errors>(*message), *roots, *polling_roots, state);
    }
    // Checked before receiving again, since the next receive could wait indefinitely.
    if (*aborted) co_return;
  }
}

}  // namespace vesk::watcher::runtime
