// A later start on a folder another program holds: the step after each round as a table, and the rounds against a
// real lock held by another process, with a stand-in for the bus and a clock that moves only when a round pauses.
#include "app/later_start.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lock_holder.h"
#include "support/temp_dir.h"

namespace vesk::instance {
namespace {

using namespace std::chrono_literals;

TEST(LaterStart, EachRoundsSightGivesItsStep) {
  struct Case {
    bool lock_taken;
    ShowSeen seen;
    std::chrono::milliseconds waited;
    NextStep step;
  };
  const Case cases[] = {
      // The running program answers: done, whatever else holds.
      {false, ShowSeen::Shown, 0ms, NextStep::Done},
      {false, ShowSeen::Shown, kAnswerWait + 1s, NextStep::Done},
      // The lock came free (the program has gone): this start runs, whatever the bus said.
      {true, ShowSeen::NoOwner, 0ms, NextStep::Start},
      {true, ShowSeen::NoBus, kNoBusWait + 1s, NextStep::Start},
      {true, ShowSeen::NoAnswer, kAnswerWait + 1s, NextStep::Start},
      // Held, and nobody answers yet: starting or quitting; ask again until the bound.
      {false, ShowSeen::NoOwner, 0ms, NextStep::Again},
      {false, ShowSeen::NoOwner, kAnswerWait - 1ms, NextStep::Again},
      {false, ShowSeen::NoOwner, kAnswerWait, NextStep::GiveUp},
      {false, ShowSeen::NoAnswer, kAnswerWait - 1ms, NextStep::Again},
      {false, ShowSeen::NoAnswer, kAnswerWait, NextStep::GiveUp},
      // No bus: only the lock can tell; it is watched for a shorter while.
      {false, ShowSeen::NoBus, kNoBusWait - 1ms, NextStep::Again},
      {false, ShowSeen::NoBus, kNoBusWait, NextStep::GiveUp},
      // The program answered that it cannot show its window: asking again would not help.
      {false, ShowSeen::Refused, 0ms, NextStep::GiveUp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_step(c.lock_taken, c.seen, c.waited), c.step)
        << "lock taken " << c.lock_taken << ", seen " << static_cast<int>(c.seen) << ", waited " << c.waited.count();
  }
}

// The rounds over a real lock. The running program is a child process holding the lock; `answers` is what the bus
// says round after round (the last one repeats); `on_pause` runs at each pause with the round's number, and may end
// the child (the program has finished quitting). The clock moves only by the pauses.
struct Rounds {
  std::vector<ShowAnswer> answers;
  std::function<void(int)> on_pause = [](int) {};

  int asked = 0;
  Result<LaterStartEnd> run(const std::filesystem::path& folder) {
    std::chrono::steady_clock::time_point now{};
    int round = 0;
    LaterStartProbes probes;
    probes.try_lock = [&] { return InstanceLock::acquire(folder); };
    probes.ask = [&] {
      const auto& answer = answers[std::min<std::size_t>(static_cast<std::size_t>(asked), answers.size() - 1)];
      ++asked;
      return answer;
    };
    probes.pause = [&](std::chrono::milliseconds pause) {
      now += pause;
      on_pause(++round);
    };
    probes.now = [&] { return now; };
    return hand_over_or_start(probes);
  }
};

TEST(LaterStart, AProgramThatIsQuittingIsWaitedForAndThisStartRunsOnceItHasGone) {
  testing::TempDir dir;
  const auto folder = dir / "data";
  std::filesystem::create_directories(folder);
  for (ShowSeen seen : {ShowSeen::NoOwner, ShowSeen::NoAnswer, ShowSeen::NoBus}) {
    SCOPED_TRACE(static_cast<int>(seen));
    std::optional<app::testing_support::OtherProcess> running;
    running.emplace(folder);
    Rounds rounds{{ShowAnswer{seen, "nobody"}}};
    rounds.on_pause = [&](int round) {
      if (round == 3) running.reset();  // its quit ends here: the lock is released
    };
    auto end = rounds.run(folder);
    ASSERT_TRUE(end) << end.error().debug();
    ASSERT_TRUE(end->lock);
    EXPECT_TRUE(end->lock->owned()) << "this start is now the program of the folder";
    EXPECT_EQ(end->exit_code, 0);
    EXPECT_EQ(end->line, "");
    EXPECT_EQ(rounds.asked, 4);
    EXPECT_FALSE(InstanceLock::acquire(folder)->owned()) << "and holds the lock";
  }
}

TEST(LaterStart, AProgramStillStartingIsAskedUntilItAnswers) {
  testing::TempDir dir;
  const auto folder = dir / "data";
  std::filesystem::create_directories(folder);
  app::testing_support::OtherProcess running(folder);
  Rounds rounds{{{ShowSeen::NoOwner, "no owner"},
                 {ShowSeen::NoOwner, "no owner"},
                 {ShowSeen::NoAnswer, "timed out"},
                 {ShowSeen::Shown, ""}}};
  auto end = rounds.run(folder);
  ASSERT_TRUE(end) << end.error().debug();
  EXPECT_FALSE(end->lock);
  EXPECT_EQ(end->exit_code, 0);
  EXPECT_EQ(end->line, "");
  EXPECT_EQ(rounds.asked, 4);
}

TEST(LaterStart, AProgramThatNeverAnswersOrRefusesEndsThisStartWithALine) {
  testing::TempDir dir;
  const auto folder = dir / "data";
  std::filesystem::create_directories(folder);
  app::testing_support::OtherProcess running(folder);
  struct Case {
    ShowAnswer answer;
    int rounds;  // asked this often: until the bound, or once
    std::string line;
  };
  const Case cases[] = {
      {{ShowSeen::NoOwner, "The name is not activatable"},
       static_cast<int>(kAnswerWait / kRoundPause) + 1,
       "Vesk Dashboard is already running; its window could not be shown: it did not answer within 30 s (The name "
       "is not activatable)"},
      {{ShowSeen::NoBus, "no session bus: Cannot autolaunch D-Bus without X11 $DISPLAY"},
       static_cast<int>(kNoBusWait / kRoundPause) + 1,
       "Vesk Dashboard is already running; its window could not be shown: no session bus: Cannot autolaunch D-Bus "
       "without X11 $DISPLAY"},
      {{ShowSeen::Refused, "the window main could not be created"},
       1,
       "Vesk Dashboard is already running; its window could not be shown: the window main could not be created"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Rounds rounds{{c.answer}};
    auto end = rounds.run(folder);
    ASSERT_TRUE(end) << end.error().debug();
    EXPECT_FALSE(end->lock);
    EXPECT_EQ(end->exit_code, 1);
    EXPECT_EQ(end->line, c.line);
    EXPECT_EQ(rounds.asked, c.rounds);
  }
}

}  // namespace
}  // namespace vesk::instance
