// The cache turns: a count of writers, a rebuild flag and a queue of waiting calls, each woken through a channel of
// its own made on its own executor (so the object needs no executor and serves any runtime). A turn is entered on a
// waiter's behalf under the mutex before its channel is told; a waiter that then never takes it hands it back.
#include "app_state/cache_turns.h"

#include <algorithm>
#include <system_error>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vesk::app_state {

class CacheTurns::Abandon {
 public:
  Abandon(CacheTurns& turns, std::shared_ptr<Waiter> waiter) : turns_(turns), waiter_(std::move(waiter)) {}
  Abandon(const Abandon&) = delete;
  Abandon& operator=(const Abandon&) = delete;
  ~Abandon() {
    if (waiter_) turns_.abandon(waiter_);
  }
  // The wait ended in a Turn, which now gives the turn back.
  void dismiss() { waiter_.reset(); }

 private:
  CacheTurns& turns_;
  std::shared_ptr<Waiter> waiter_;
};

CacheTurns::Turn::~Turn() {
  if (turns_ != nullptr) turns_->give_back(kind_);
}

bool CacheTurns::free_for(Kind kind) const {
  return kind == Kind::Rebuild ? !rebuilding_ && writers_ == 0 : !rebuilding_;
}

void CacheTurns::enter(Kind kind) {
  if (kind == Kind::Rebuild)
    rebuilding_ = true;
  else
    ++writers_;
}

void CacheTurns::leave(Kind kind) {
  if (kind == Kind::Rebuild)
    rebuilding_ = false;
  else
    --writers_;
}

void CacheTurns::on_wait(std::function<void(Kind)> hook) {
  std::lock_guard lock(mutex_);
  on_wait_ = std::move(hook);
}

CacheTurns::Holders CacheTurns::holders() {
  std::lock_guard lock(mutex_);
  return Holders{writers_, rebuilding_, waiting_.size()};
}

asio::awaitable<CacheTurns::Turn> CacheTurns::take(Kind kind) {
  const auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<Waiter> waiter;
  std::function<void(Kind)> hook;
  {
    std::lock_guard lock(mutex_);
    // A call never overtakes one that waits: a writer asked for after a waiting rebuild waits behind it.
    if (waiting_.empty() && free_for(kind)) {
      enter(kind);
      co_return Turn(this, kind);
    }
    waiter = std::make_shared<Waiter>(kind, executor);
    waiting_.push_back(waiter);
    hook = on_wait_;
  }
  Abandon abandon(*this, waiter);
  if (hook) hook(kind);
  // The turn is entered on this call's behalf by the call that frees it. A cancelled receive may still find the
  // turn handed over (the hand-over came between the cancellation and this resumption): Abandon gives it back.
  auto [error, granted] = co_await waiter->ready.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (error) throw std::system_error(error);
  abandon.dismiss();
  co_return Turn(this, kind);
}

void CacheTurns::give_back(Kind kind) {
  std::lock_guard lock(mutex_);
  leave(kind);
  wake_front();
}

void CacheTurns::abandon(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  if (waiter->granted) {
    leave(waiter->kind);
  } else {
    // Still queued: leave the queue, so it is never granted; those behind it may now be free to run.
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), waiter), waiting_.end());
  }
  wake_front();
}

void CacheTurns::wake_front() {
  // Wake the waiters at the front, in order, while each may run beside those already running.
  while (!waiting_.empty() && free_for(waiting_.front()->kind)) {
    std::shared_ptr<Waiter> next = std::move(waiting_.front());
    waiting_.pop_front();
    enter(next->kind);
    next->granted = true;
    next->ready.try_send(asio::error_code{}, true);
  }
}

}  // namespace vesk::app_state
