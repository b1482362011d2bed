// The long-line budget: a ticket queue under one mutex.
#include "sessions/line_budget.h"

#include <algorithm>
#include <utility>

namespace vesk::sessions {

// The source lease is left with no budget, so its destructor returns nothing and the bytes are
// released once.
LineBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

LineBudget::Lease& LineBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (budget_ != nullptr) budget_->release(bytes_);
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

LineBudget::Lease::~Lease() {
  if (budget_ != nullptr) budget_->release(bytes_);
}

LineBudget::LineBudget(std::int64_t bytes) : capacity_(std::max<std::int64_t>(bytes, 1)) {}

LineBudget::Lease LineBudget::acquire(std::int64_t bytes) {
  // A request above the capacity could never be granted, so it is cut: with capacity 100, 150
  // becomes 100 and waits until nothing is held.
  const std::int64_t wanted = std::clamp<std::int64_t>(bytes, 0, capacity_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  // Strict ticket order keeps large requests from starving: with 80 of 100 held, a first request
  // for 30 also holds back a later one for 10.
  cv_.wait(lock, [&] { return serving_ == ticket && held_ + wanted <= capacity_; });
  ++serving_;
  held_ += wanted;
  peak_ = std::max(peak_, held_);
  lock.unlock();
  // The next request may fit beside this one.
  cv_.notify_all();
  return Lease(this, wanted);
}

std::int64_t LineBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::int64_t LineBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

std::uint64_t LineBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

void LineBudget::release(std::int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  // Wakes all waiters, because only the one whose ticket is being served can proceed and
  // notify_one might wake another.
  cv_.notify_all();
}

}  // namespace vesk::sessions
