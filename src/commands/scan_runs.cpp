// The scan runs' turn: the channel slot, taken before a run and given back when it ends, however it ends.
#include "commands/scan_runs.h"

#include <utility>

#include <asio/use_awaitable.hpp>

namespace vesk::commands::scan {

// Holds the slot for one run. A move nulls the source's pointer, so however often the turn is
// handed on, only its last holder gives the slot back, and does so once.
class ScanRuns::Turn {
 public:
  explicit Turn(ScanRuns* runs) : runs_(runs) {}
  Turn(Turn&& other) noexcept : runs_(std::exchange(other.runs_, nullptr)) {}
  Turn& operator=(Turn&&) = delete;
  ~Turn() {
    // A destructor cannot co_await, so the slot is freed with the non-blocking receive. The
    // message sent by take_turn is still buffered, so there is something to take, and a waiting
    // sender can then proceed.
    if (runs_ != nullptr) runs_->slot_.try_receive([](asio::error_code, bool) {});
  }

 private:
  ScanRuns* runs_;
};

void ScanRuns::on_wait(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex_);
  on_wait_ = std::move(hook);
}

void ScanRuns::notify_wait() {
  std::function<void()> hook;
  {
    // The hook is copied under the lock but called after its release, so a hook that itself calls
    // on_wait does not deadlock.
    std::lock_guard lock(hook_mutex_);
    hook = on_wait_;
  }
  if (hook) hook();
}

asio::awaitable<ScanRuns::Turn> ScanRuns::take_turn() {
  if (!slot_.try_send(asio::error_code{}, true)) {
    notify_wait();
    co_await slot_.async_send(asio::error_code{}, true, asio::use_awaitable);
  }
  co_return Turn(this);
}

asio::awaitable<Result<ScanSummary>> ScanRuns::scan_projects(store::Pool& pool, std::filesystem::path home,
                                                             ProgressSink on_event) {
  Turn turn = co_await take_turn();
  co_return co_await ::vesk::commands::scan::scan_projects(pool, std::move(home), std::move(on_event));
}

asio::awaitable<Result<ScanSummary>> ScanRuns::rebuild_cache(store::Pool& pool, std::filesystem::path home,
                                                             ProgressSink on_event, app_state::CacheTurns& turns) {
  Turn turn = co_await take_turn();
  // Locals are destroyed in reverse order, so the rebuild's cache turn ends before the slot passes
  // to the next run.
  auto alone = co_await turns.take(app_state::CacheTurns::Kind::Rebuild);
  co_return co_await ::vesk::commands::scan::rebuild_cache(pool, std::move(home), std::move(on_event));
}

}  // namespace vesk::commands::scan
