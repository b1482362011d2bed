// The polling schedule on made-up times: a loop like the polling task's asks when each pass starts once the pass
// before it has ended, and the passes take the durations a case gives them.
#include "watcher/poll_schedule.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::watcher::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = PollSchedule::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart{std::chrono::hours(1)};

TEST(PollSchedule, FirstPassAtOnceMissedPassesBackToBackThenTheStartsOwnSchedule) {
  struct Case {
    std::string name;
    milliseconds period;
    std::vector<milliseconds> durations;  // of each pass in turn but the last
    std::vector<milliseconds> starts;     // after the start, as the schedule decides
  };
  const Case cases[] = {
      {"the first pass at once, the next a period after the start", 60s, {1s}, {0s, 60s}},
      {"a first pass of 150 s: the passes due at 60 and 120 s back to back, the one due at 180 s on time",
       60s,
       {150s, 10s, 10s},
       {0s, 150s, 160s, 180s}},
      {"caught up late: the pass due at 180 s as soon as the one before ends, the next one on time",
       60s,
       {150s, 10s, 25s, 10s},
       {0s, 150s, 160s, 185s, 240s}},
      {"a pass exactly a period long: the next at its own time, neither later nor skipped",
       60s,
       {60s, 60s, 60s},
       {0s, 60s, 120s, 180s}},
      {"several periods missed at once: every missed pass runs, back to back, then the schedule",
       60s,
       {250s, 1s, 1s, 1s, 1s},
       {0s, 250s, 251s, 252s, 253s, 300s}},
  };
  for (const auto& c : cases) {
    const PollSchedule schedule(kStart, c.period);
    Clock::time_point now = kStart;
    std::vector<long> starts;
    std::vector<long> expected;
    for (std::size_t pass = 0; pass < c.starts.size(); ++pass) {
      const Clock::time_point start = schedule.start(pass, now);
      starts.push_back(std::chrono::duration_cast<milliseconds>(start - kStart).count());
      expected.push_back(c.starts[pass].count());
      if (pass < c.durations.size()) now = start + c.durations[pass];  // the pass ends; the next is asked for
    }
    EXPECT_EQ(starts, expected) << c.name << " (milliseconds after the start)";
  }
}

}  // namespace
}  // namespace vesk::watcher::runtime
