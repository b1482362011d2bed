// One idle source drains the whole queue, so posts from several threads cannot be reordered by the main loop.
#include "shell/main_thread.h"

#include <utility>

namespace vesk::shell {

MainThreadQueue::~MainThreadQueue() {
  std::lock_guard lock(mutex_);
  if (source_ != 0) g_source_remove(source_);
}

void MainThreadQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(work));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
}

gboolean MainThreadQueue::drain(gpointer self_ptr) {
  auto* self = static_cast<MainThreadQueue*>(self_ptr);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->pending_);
    self->source_ = 0;
  }
  const std::uint64_t drain = ++self->drains_;
  if (self->trace_) self->trace_->mark("main.drain", drain, batch.size());
  for (auto& work : batch) work();
  if (self->trace_) self->trace_->mark("main.drained", drain);
  return G_SOURCE_REMOVE;
}

}  // namespace vesk::shell
