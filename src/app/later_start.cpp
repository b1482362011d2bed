// The later start's rounds: ask first (a running program answers at once), then look at the lock (a program that
// has just ended frees it), then decide from both and the time waited.
#include "app/later_start.h"

#include <utility>

namespace vesk::instance {

namespace {

// Words the message for a start that gave up. For NoOwner and NoAnswer it states the whole wait in
// seconds, 30000 / 1000 = 30, which holds because next_step gives up on these only once
// kAnswerWait has passed. Refused and NoBus carry just the answer's own text.
std::string given_up_line(const ShowAnswer& answer) {
  std::string line = "Vesk Dashboard is already running; its window could not be shown: ";
  switch (answer.seen) {
    case ShowSeen::NoOwner:
    case ShowSeen::NoAnswer:
      line += "it did not answer within " + std::to_string(kAnswerWait.count() / 1000) + " s";
      if (!answer.text.empty()) line += " (" + answer.text + ")";
      return line;
    default: return line + answer.text;
  }
}

}  // namespace

NextStep next_step(bool lock_taken, ShowSeen seen, std::chrono::milliseconds waited) {
  if (seen == ShowSeen::Shown) return NextStep::Done;
  // A free lock outranks a refusal and both time limits, so a start that gets the lock in a round
  // ending after 30 s still runs.
  if (lock_taken) return NextStep::Start;
  switch (seen) {
    case ShowSeen::Refused: return NextStep::GiveUp;
    // The limit itself ends the wait: 4999 ms asks again, 5000 ms gives up.
    case ShowSeen::NoBus: return waited < kNoBusWait ? NextStep::Again : NextStep::GiveUp;
    default: return waited < kAnswerWait ? NextStep::Again : NextStep::GiveUp;
  }
}

Result<LaterStartEnd> hand_over_or_start(const LaterStartProbes& probes) {
  const auto first = probes.now();
  for (;;) {
    ShowAnswer answer = probes.ask();
    std::optional<InstanceLock> lock;
    if (answer.seen != ShowSeen::Shown) {
      auto taken = probes.try_lock();
      if (!taken) return fail(taken.error());
      // A lock that is not owned dies with this block; an owned one must outlive it, or its
      // destructor would release it before Start hands it on.
      if (taken->owned()) lock = std::move(*taken);
    }
    // Measured after the ask and the lock attempt, so a slow answer counts towards the limit,
    // though nothing here interrupts a running probe.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(probes.now() - first);
    switch (next_step(lock.has_value(), answer.seen, waited)) {
      case NextStep::Start: return LaterStartEnd{std::move(lock), 0, {}};
      case NextStep::Done: return LaterStartEnd{std::nullopt, 0, {}};
      case NextStep::GiveUp: return LaterStartEnd{std::nullopt, 1, given_up_line(answer)};
      case NextStep::Again: probes.pause(kRoundPause); break;
    }
  }
}

}  // namespace vesk::instance
