// The watcher's side of session indexing: one pass over one changed log. It indexes the file like one file of a
// full run (from its stored resume point), tells the page about every session it wrote and every row the file no
// longer gives ("session:new", which makes the page read that project's sessions again), and after either
// rebuilds the last 90 days of daily activity ("daily_activity_updated"). Errors end the pass silently: the file
// keeps its old resume point and the next change or full run reads it again.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "core/channel.h"
#include "store/pool.h"
#include "store/session_source.h"

namespace vesk::watcher::runtime {

// Milliseconds since the Unix epoch of `at` (the system clock when not given), computed in 128 bits; 0 before the
// epoch or beyond the signed 64-bit range.
std::int64_t now_unix_millis(std::chrono::system_clock::time_point at);
std::int64_t now_unix_millis();

// Blocking form (a blocking worker or a test thread). The project list is read anew for every pass, so a project
// stored since the last pass takes part.
void index_changed_session_file(store::Pool& pool, const EventEmitter& emit, const std::filesystem::path& path,
                                store::SessionSource source);

// The watcher's form: the pass on a blocking worker, as a session writer of the state's cache turns (it waits for a
// cache rebuild under way); the caller's task waits for it.
asio::awaitable<void> index_changed_session_files(app_state::AppState state, std::filesystem::path path,
                                                  store::SessionSource source);

}  // namespace vesk::watcher::runtime
