// The turns a cache rebuild and the session writers (index runs, the watcher's session passes) take. A rebuild
// empties the project tables, stores them again and only then gives the sessions their projects back; meanwhile an
// index run would purge every session as unmatched and read the logs against a half-stored project list, and a
// watcher pass would drop the row of a log whose project is not back yet. So a rebuild runs alone against them: it
// waits for the writers under way, and writers asked for meanwhile wait for it. Writers share (two index runs, or
// a run and the watcher, still overlap); scans and single-project refreshes take no turn: they only add or update
// project rows, which unlinks no session. Calls are served in the order they asked, so a stream of watcher passes
// cannot hold a rebuild off for ever; a call that stops waiting (its task cancelled, its coroutine destroyed) leaves
// the queue, and a turn handed to it after that goes back.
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

  // Waits (without blocking a thread) until `kind` may run, then takes the turn. A cancelled wait ends with the
  // cancellation's error and holds nothing, whether or not a turn was handed over meanwhile.
  asio::awaitable<Turn> take(Kind kind);

  // Called, on the asking thread, whenever a call finds it has to wait, with its kind. Tests use it to make an
  // overlap exact.
  void on_wait(std::function<void(Kind)> hook);

  // Who holds and who waits now: for tests that check a turn came back.
  struct Holders {
    std::size_t writers = 0;
    bool rebuilding = false;
    std::size_t waiting = 0;
    friend bool operator==(const Holders&, const Holders&) = default;
  };
  Holders holders();

 private:
  using Ready = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
  // One waiting call, shared by the queue and the call's coroutine. `granted` (under mutex_) says the turn was
  // entered on its behalf; the coroutine either builds its Turn from that or, when it stops waiting, gives the turn
  // back (granted) or leaves the queue (not yet granted).
  struct Waiter {
    Waiter(Kind k, asio::any_io_executor executor) : kind(k), ready(std::move(executor), 1) {}
    Kind kind;
    bool granted = false;
    Ready ready;
  };
  // Ends a wait that produced no Turn, on every way out of it: an error from the receive, or the coroutine's frame
  // destroyed while it waited (its runtime stopped).
  class Abandon;

  bool free_for(Kind kind) const;  // under mutex_
  void enter(Kind kind);           // under mutex_
  void leave(Kind kind);           // under mutex_
  void wake_front();               // under mutex_
  void give_back(Kind kind);
  void abandon(const std::shared_ptr<Waiter>& waiter);

  std::mutex mutex_;
  std::size_t writers_ = 0;
  bool rebuilding_ = false;
  std::deque<std::shared_ptr<Waiter>> waiting_;
  std::function<void(Kind)> on_wait_;
};

}  // namespace vesk::app_state
