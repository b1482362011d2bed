// The polling task's schedule (see the header).
#include "watcher/poll_schedule.h"

#include <algorithm>

namespace vesk::watcher::runtime {

PollSchedule::PollSchedule(Clock::time_point origin, std::chrono::milliseconds period)
    : origin_(origin), period_(period) {}

PollSchedule::Clock::time_point PollSchedule::due(std::uint64_t pass) const {
  // Counted from the origin, not from the previous pass, so delays never add up.
  return origin_ + period_ * static_cast<std::int64_t>(pass);
}

PollSchedule::Clock::time_point PollSchedule::start(std::uint64_t pass, Clock::time_point now) const {
  // With origin 0 and a 5 s period, pass 2 asked for at 12 s starts then, and pass 3 still at 15
  // s.
  return std::max(due(pass), now);
}

}  // namespace vesk::watcher::runtime
