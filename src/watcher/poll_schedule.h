// The polling task's schedule: pass n is due at the start plus n whole periods, the first one at once. A pass asked
// for after its time (the one before it overran) starts at once, so the missed passes run back to back until the
// schedule is caught up, and the passes after keep the start's own schedule, never one shifted by the overrun.
// Pure: the caller passes the time in, as the debouncer's reader does, so tests drive it with made-up times.
#pragma once

#include <chrono>
#include <cstdint>

namespace vesk::watcher::runtime {

class PollSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  PollSchedule(Clock::time_point origin, std::chrono::milliseconds period);

  Clock::time_point origin() const { return origin_; }
  std::chrono::milliseconds period() const { return period_; }
  // When pass `pass` (0 first) is due: the origin plus `pass` periods.
  Clock::time_point due(std::uint64_t pass) const;
  // When pass `pass` starts once the pass before it has ended at `now`: when it is due, or at once (`now`) when
  // that time has passed.
  Clock::time_point start(std::uint64_t pass, Clock::time_point now) const;

 private:
  Clock::time_point origin_;
  std::chrono::milliseconds period_;
};

}  // namespace vesk::watcher::runtime
