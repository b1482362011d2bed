// Hands work to the window thread from any thread, strictly in the order it was posted: channel messages and
// the answer of the command that sent them go through the same queue, so they leave for the page in that order.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

#include "core/call_trace.h"

namespace vesk::shell {

class MainThreadQueue {
 public:
  MainThreadQueue() = default;
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;
  ~MainThreadQueue();

  // Runs `work` on the window thread's main loop, after everything posted before it.
  void post(std::function<void()> work);
  // Marks each drain of the queue (its start, end and size) in `trace`; set once, before any post.
  void set_trace(CallTrace* trace) { trace_ = trace; }

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  guint source_ = 0;  // the scheduled idle source, 0 when none
  CallTrace* trace_ = nullptr;
  std::uint64_t drains_ = 0;  // window thread only
};

}  // namespace vesk::shell
