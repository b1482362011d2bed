// Hands work to the window thread from any thread, strictly in the order it was posted: channel messages and
// the answer of the command that sent them go through the same queue, so they leave for the page in that order.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

namespace vesk::shell {

class MainThreadQueue {
 public:
  MainThreadQueue() = default;
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;
  ~MainThreadQueue();

  // Runs `work` on the window thread's main loop, after everything posted before it.
  void post(std::function<void()> work);

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  guint source_ = 0;  // the scheduled idle source, 0 when none
};

}  // namespace vesk::shell
