// The turns a cache rebuild and the session writers (index runs, the watcher's session passes) take. A rebuild
// empties the project tables, stores them again and only then gives the sessions their projects back; meanwhile an
// index run would purge every session as unmatched and read the logs against a half-stored project list, and a
// watcher pass would drop the row of a log whose project is not back yet. So a rebuild runs alone against them: it
// waits for the writers under way, and writers asked for meanwhile wait for it. Writers share (two index runs, or
// a run and the watcher, still overlap); scans and single-project refreshes take no turn: they only add or update
// project rows, which unlinks no session. Calls are served in the order they asked, so a stream of watcher passes
// cannot hold a rebuild off for ever.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

namespace vesk::app_state {

class CacheTurns {
 public:
  enum class Kind { Rebuild, SessionWrite };

  CacheTurns() = default;
  CacheTurns(const CacheTurns&) = delete;
  CacheTurns& operator=(const CacheTurns&) = delete;

  // Held for the whole run; gives the turn back however the run ends.
  class Turn {
   public:
    Turn(Turn&& other) noexcept : turns_(std::exchange(other.turns_, nullptr)), kind_(other.kind_) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    friend class CacheTurns;
    Turn(CacheTurns* turns, Kind kind) : turns_(turns), kind_(kind) {}
    CacheTurns* turns_;
    Kind kind_;
  };

  // Waits (without blocking a thread) until `kind` may run, then takes the turn.
  asio::awaitable<Turn> take(Kind kind);

  // Called, on the asking thread, whenever a call finds it has to wait, with its kind. Tests use it to make an
  // overlap exact.
  void on_wait(std::function<void(Kind)> hook);

 private:
  using Ready = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
  // The waiting call owns its channel; a call whose coroutine is gone (its runtime stopped) is passed over.
  struct Waiter {
    Kind kind;
    std::weak_ptr<Ready> ready;
  };

  bool free_for(Kind kind) const;  // under mutex_
  void enter(Kind kind);           // under mutex_
  void give_back(Kind kind);

  std::mutex mutex_;
  std::size_t writers_ = 0;
  bool rebuilding_ = false;
  std::deque<Waiter> waiting_;
  std::function<void(Kind)> on_wait_;
};

}  // namespace vesk::app_state
