// The cache turns: a count of writers, a rebuild flag and a queue of waiting calls, each woken through a channel of
// its own made on its own executor (so the object needs no executor and serves any runtime).
#include "app_state/cache_turns.h"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vesk::app_state {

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

void CacheTurns::on_wait(std::function<void(Kind)> hook) {
  std::lock_guard lock(mutex_);
  on_wait_ = std::move(hook);
}

asio::awaitable<CacheTurns::Turn> CacheTurns::take(Kind kind) {
  const auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<Ready> ready;
  std::function<void(Kind)> hook;
  {
    std::lock_guard lock(mutex_);
    // A call never overtakes one that waits: a writer asked for after a waiting rebuild waits behind it.
    if (waiting_.empty() && free_for(kind)) {
      enter(kind);
      co_return Turn(this, kind);
    }
    ready = std::make_shared<Ready>(executor, 1);
    waiting_.push_back(Waiter{kind, ready});
    hook = on_wait_;
  }
  if (hook) hook(kind);
  // The turn is entered on this call's behalf by the call that frees it.
  co_await ready->async_receive(asio::use_awaitable);
  co_return Turn(this, kind);
}

void CacheTurns::give_back(Kind kind) {
  std::lock_guard lock(mutex_);
  if (kind == Kind::Rebuild)
    rebuilding_ = false;
  else
    --writers_;
  // Wake the waiters at the front, in order, while each may run beside those already running.
  while (!waiting_.empty() && free_for(waiting_.front().kind)) {
    Waiter next = std::move(waiting_.front());
    waiting_.pop_front();
    auto ready = next.ready.lock();
    if (!ready) continue;
    enter(next.kind);
    ready->try_send(asio::error_code{}, true);
  }
}

}  // namespace vesk::app_state
