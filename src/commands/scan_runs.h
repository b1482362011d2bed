// One scan or cache rebuild at a time per process. A rebuild empties the project tables: a scan running meanwhile
// would store projects into the emptied tables (or fail on a foreign key as the clear removes the project it is
// writing) and a rebuild's re-attribution would see half a scan. A second call waits for the running one to end
// and then runs in full, with its own progress messages and summary: it does not join the first, because a
// rebuild asked for after a scan must still clear, and a scan after a rebuild must still read the files again.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "app_state/cache_turns.h"
#include "commands/scan.h"

namespace vesk::commands::scan {

class ScanRuns {
 public:
  explicit ScanRuns(asio::any_io_executor executor) : slot_(std::move(executor), 1) {}
  ScanRuns(const ScanRuns&) = delete;
  ScanRuns& operator=(const ScanRuns&) = delete;

  // scan_projects and rebuild_cache (commands/scan.h), each once the run before it has ended. A rebuild also takes
  // its turn of `turns` (app_state/cache_turns.h), after its turn here: it waits for the index runs and watcher
  // session passes under way, and those asked for meanwhile wait for it.
  asio::awaitable<Result<ScanSummary>> scan_projects(store::Pool& pool, std::filesystem::path home,
                                                     ProgressSink on_event);
  asio::awaitable<Result<ScanSummary>> rebuild_cache(store::Pool& pool, std::filesystem::path home,
                                                     ProgressSink on_event, app_state::CacheTurns& turns);

  // Called, on the waiting call's thread, whenever a call finds another run under way and starts to wait. Tests
  // use it to make an overlap exact.
  void on_wait(std::function<void()> hook);

 private:
  class Turn;
  asio::awaitable<Turn> take_turn();
  void notify_wait();

  // One slot of a channel is the token: sending takes it (waiting, in order, while another run holds it),
  // receiving gives it back.
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> slot_;
  std::mutex hook_mutex_;
  std::function<void()> on_wait_;
};

}  // namespace vesk::commands::scan
