// A later start on a data folder another program holds: it asks that program to show its window, and keeps asking
// while the program is still starting (its bus name not yet owned) or quitting (the name already dropped, the lock
// not yet released), until the window is shown, or the lock comes free and this start runs itself. Every wait is
// bounded. The decision is a pure function of what one round saw; the round itself (the bus, the lock, the clock)
// comes from the caller, so tests drive it with a real lock and a stand-in for the bus.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/instance_lock.h"
#include "core/app_error.h"

namespace vesk::instance {

// What asking the running program to show its window gave.
enum class ShowSeen {
  Shown,     // it answered: the window is shown
  Refused,   // it answered with an error (its window could not be shown): asking again would not help
  NoBus,     // there is no session bus to ask over
  NoOwner,   // nobody owns the folder's bus name: the program is still starting, or quitting
  NoAnswer,  // the name is owned but the call failed or timed out: the program is busy starting or quitting
};

struct ShowAnswer {
  ShowSeen seen = ShowSeen::NoAnswer;
  std::string text;  // the bus's or the program's text, for the line a start that gives up prints
};

// How long a later start keeps asking while nobody answers, and how long it waits for the lock when it cannot ask
// at all (no session bus: only the lock tells that a quitting program has gone).
inline constexpr std::chrono::milliseconds kAnswerWait{30000};
inline constexpr std::chrono::milliseconds kNoBusWait{5000};
// The pause between two rounds.
inline constexpr std::chrono::milliseconds kRoundPause{100};

enum class NextStep {
  Start,   // this start holds the lock now: it starts as the program of the folder
  Done,    // the running program showed its window: end with 0
  Again,   // ask again after kRoundPause
  GiveUp,  // end with 1 and a line on standard error
};

// The step after one round that found the lock held (`lock_taken` false) or free (true), with the running
// program's answer and the time since the first round.
NextStep next_step(bool lock_taken, ShowSeen seen, std::chrono::milliseconds waited);

// What a later start comes to: the lock, when the running program has gone and this start is now the program of
// the folder; otherwise the exit code and, when it gave up, the line for standard error.
struct LaterStartEnd {
  std::optional<InstanceLock> lock;
  int exit_code = 0;
  std::string line;
};

// The round's parts. `try_lock` is InstanceLock::acquire on the folder; `ask` asks the running program once.
struct LaterStartProbes {
  std::function<Result<InstanceLock>()> try_lock;
  std::function<ShowAnswer()> ask;
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Rounds of ask, then try the lock, until next_step ends them. Errors: the lock's own (Io), which the caller
// treats as it treats a lock it cannot ask for at the first start.
Result<LaterStartEnd> hand_over_or_start(const LaterStartProbes& probes);

}  // namespace vesk::instance
