// The two session-index commands: index_sessions (the full run, with its progress channel) and
// clear_session_index (empties the index and recomputes the last 90 days of daily activity in one transaction).
#pragma once

#include <filesystem>

#include <asio/awaitable.hpp>

#include "app_state/cache_turns.h"
#include "core/app_error.h"
#include "core/channel.h"
#include "sessions/index_events.h"
#include "store/pool.h"

namespace vesk::commands::sessions {

// The full run on a blocking worker; progress messages go to `on_event` in order. It runs as a session writer of
// `turns`: a cache rebuild under way is waited for (its scan would be half done), and one asked for meanwhile waits
// for this run. Errors: Io, Store.
asio::awaitable<Result<vesk::sessions::SessionIndexSummary>> index_sessions(store::Pool& pool,
                                                                            std::filesystem::path home,
                                                                            ProgressSink on_event,
                                                                            app_state::CacheTurns& turns);

// The job of clear_session_index on one connection: both tables emptied and the last 90 days of daily activity
// recomputed for `now_ms`, in one write transaction that waits for a running index write instead of failing.
// Errors: Store; nothing changed then.
Result<vesk::sessions::ClearSessionIndexResult> clear_session_index_job(store::Connection& db, std::int64_t now_ms);

// Deletes every session row and resume point and rebuilds the daily activity, all or nothing. Sends no event.
// Errors: Store.
asio::awaitable<Result<vesk::sessions::ClearSessionIndexResult>> clear_session_index(store::Pool& pool);

}  // namespace vesk::commands::sessions
