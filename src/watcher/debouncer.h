// The change layer's debouncer: holds each changed path until the timeout has passed since its first change after
// its last delivery, so a file that keeps changing is still delivered once per timeout. Pure: the caller passes the
// time in and decides when to ask (the inotify reader asks every tick while something is pending); no thread, no
// clock of its own, so tests drive it with made-up times.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

namespace vesk::watcher {

class Debouncer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Debouncer(std::chrono::milliseconds timeout);

  std::chrono::milliseconds timeout() const { return timeout_; }
  // How often a reader with pending paths asks for due ones: a quarter of the timeout, at least a millisecond.
  std::chrono::milliseconds tick() const;

  // Records a change of `path` at `now`; a path already pending keeps its earlier time.
  void mark(const std::filesystem::path& path, Clock::time_point now);
  // Removes and returns, in path order, every path pending for at least the timeout at `now`.
  std::vector<std::filesystem::path> take_due(Clock::time_point now);
  bool idle() const { return pending_.empty(); }

 private:
  std::chrono::milliseconds timeout_;
  std::map<std::filesystem::path, Clock::time_point> pending_;
};

}  // namespace vesk::watcher
