// The part runner's threads.
#include "sessions/part_runner.h"

#include <algorithm>

namespace vesk::sessions {

PartRunner::PartRunner(std::size_t threads) : wanted_(threads) {}

PartRunner::~PartRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void PartRunner::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // The threads start with the first long log: a run over logs that did not change (or are all short) starts
    // none.
    if (threads_.empty()) {
      for (std::size_t i = 0; i < wanted_; ++i) threads_.emplace_back([this] { work(); });
    }
  }
  cv_.notify_one();
}

std::size_t PartRunner::default_threads() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 2, 8);
}

void PartRunner::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace vesk::sessions
