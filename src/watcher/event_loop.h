// The event task of a running watcher: the only receiver of its channel. A changed project goes through the change
// dispatch, a changed log straight to the incremental pass, and errors of the native watcher move the affected
// roots to polling and publish their status ("watcher:status-changed" once per changed entry). One message is
// handled completely before the next is received.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "watcher/channel.h"
#include "watcher/polling.h"
#include "watcher/routing.h"

namespace vesk::watcher::runtime {

// Handles one Errors message (also used by tests without a channel).
void handle_errors(const Errors& errors, const WatchedRoots& roots, runtime::PollingRoots& polling_roots,
                   const app_state::AppState& state);

// Ends when the channel is closed, `aborted` is set (checked after every await) or the cache is gone. `state`
// carries no pool: the task holds the cache only while it handles a message, so a state dropped by its owner
// closes the cache even while the task waits.
asio::awaitable<void> run_event_loop(std::shared_ptr<WatcherChannel> channel, std::filesystem::path home,
                                     std::shared_ptr<WatchedRoots> roots,
                                     std::shared_ptr<runtime::PollingRoots> polling_roots, app_state::AppState state,
                                     std::weak_ptr<store::Pool> pool, std::shared_ptr<std::atomic<bool>> aborted);

}  // namespace vesk::watcher::runtime
