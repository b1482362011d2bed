// The cache turns when a waiting call stops waiting: cancelled before its turn comes, cancelled a moment before the
// turn is handed to it, or its coroutine destroyed with its runtime. Each case runs on io_contexts this thread
// polls, so the interleaving is exact: nothing runs between two steps but what a step itself does.
#include "app_state/cache_turns.h"

#include <memory>
#include <optional>
#include <ostream>
#include <system_error>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/channel_error.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

namespace vesk::app_state {

void PrintTo(const CacheTurns::Holders& h, std::ostream* out) {
  *out << "{writers " << h.writers << ", rebuilding " << h.rebuilding << ", waiting " << h.waiting << "}";
}

namespace {

using Kind = CacheTurns::Kind;
using Holders = CacheTurns::Holders;

// One call of take(): the turn it holds once it has it (reset() gives it back), or the error it ended with.
struct Call {
  std::optional<CacheTurns::Turn> turn;
  std::optional<std::error_code> error;
  asio::cancellation_signal cancel;
};

void ask(asio::io_context& io, CacheTurns& turns, Kind kind, Call& call) {
  asio::co_spawn(
      io,
      [&turns, kind, &call]() -> asio::awaitable<void> {
        try {
          auto turn = co_await turns.take(kind);
          call.turn.emplace(std::move(turn));
        } catch (const std::system_error& e) {
          call.error = e.code();
        }
      },
      asio::bind_cancellation_slot(call.cancel.slot(), asio::detached));
}

// Runs what is ready on `io` and returns once nothing is (an io_context that ran out of work must be restarted).
void settle(asio::io_context& io) {
  io.restart();
  io.poll();
}

void cancel(Call& call) {
  call.cancel.emit(asio::cancellation_type::terminal);
}

// The fault this guards against: the wait is cancelled, and before its coroutine resumes the rebuild ends and hands
// the writer's turn over. The turn must come back; a rebuild asked for afterwards runs at once.
TEST(CacheTurns, ATurnHandedToAWaitCancelledAMomentEarlierGoesBack) {
  CacheTurns turns;
  asio::io_context io;
  Call rebuild, writer;
  ask(io, turns, Kind::Rebuild, rebuild);
  settle(io);
  ASSERT_TRUE(rebuild.turn);
  ask(io, turns, Kind::SessionWrite, writer);
  settle(io);
  ASSERT_EQ(turns.holders(), (Holders{0, true, 1})) << "the writer waits for the rebuild";

  cancel(writer);        // its receive is cancelled; the coroutine has not resumed yet
  rebuild.turn.reset();  // the rebuild ends and hands the turn to the writer
  settle(io);            // now the writer's coroutine resumes, with the cancellation
  EXPECT_FALSE(writer.turn);
  ASSERT_TRUE(writer.error);
  EXPECT_EQ(*writer.error, asio::experimental::error::channel_cancelled);
  EXPECT_EQ(turns.holders(), (Holders{0, false, 0})) << "the writer count is back at zero";

  Call next;
  ask(io, turns, Kind::Rebuild, next);
  settle(io);
  EXPECT_TRUE(next.turn) << "a rebuild still runs";
  EXPECT_EQ(turns.holders(), (Holders{0, true, 0}));
}

// A rebuild waits for a writer, and a second writer waits behind the rebuild. The rebuild's wait is cancelled: it
// leaves the queue, is never granted, and the writer behind it runs beside the first at once.
TEST(CacheTurns, AWaitCancelledBeforeItsTurnLeavesTheQueueAndBlocksNobody) {
  CacheTurns turns;
  asio::io_context io;
  Call first, rebuild, second;
  ask(io, turns, Kind::SessionWrite, first);
  settle(io);
  ask(io, turns, Kind::Rebuild, rebuild);
  ask(io, turns, Kind::SessionWrite, second);
  settle(io);
  ASSERT_TRUE(first.turn);
  ASSERT_EQ(turns.holders(), (Holders{1, false, 2}));

  cancel(rebuild);
  settle(io);
  ASSERT_TRUE(rebuild.error);
  EXPECT_EQ(*rebuild.error, asio::experimental::error::channel_cancelled);
  EXPECT_FALSE(rebuild.turn);
  EXPECT_TRUE(second.turn) << "the writer behind the cancelled rebuild runs while the first still does";
  EXPECT_EQ(turns.holders(), (Holders{2, false, 0}));

  first.turn.reset();
  second.turn.reset();
  EXPECT_EQ(turns.holders(), (Holders{0, false, 0}));
}

// A waiting call whose runtime is destroyed: its coroutine is destroyed without resuming. Granted meanwhile (the
// hand-over queued on that runtime, never delivered) or not, it holds nothing and blocks nobody afterwards.
TEST(CacheTurns, AWaitWhoseRuntimeIsDestroyedHoldsNothing) {
  {
    SCOPED_TRACE("granted, then destroyed before it resumed");
    CacheTurns turns;
    asio::io_context io;
    Call rebuild, writer;
    ask(io, turns, Kind::Rebuild, rebuild);
    settle(io);
    auto gone = std::make_unique<asio::io_context>();
    ask(*gone, turns, Kind::SessionWrite, writer);
    settle(*gone);
    ASSERT_EQ(turns.holders(), (Holders{0, true, 1}));
    rebuild.turn.reset();
    EXPECT_EQ(turns.holders(), (Holders{1, false, 0})) << "handed over, not yet taken";
    gone.reset();
    EXPECT_FALSE(writer.turn);
    EXPECT_EQ(turns.holders(), (Holders{0, false, 0}));
  }
  {
    SCOPED_TRACE("never granted");
    CacheTurns turns;
    asio::io_context io;
    Call first, rebuild, second;
    ask(io, turns, Kind::SessionWrite, first);
    settle(io);
    auto gone = std::make_unique<asio::io_context>();
    ask(*gone, turns, Kind::Rebuild, rebuild);
    settle(*gone);
    ask(io, turns, Kind::SessionWrite, second);
    settle(io);
    ASSERT_EQ(turns.holders(), (Holders{1, false, 2}));
    gone.reset();
    settle(io);
    EXPECT_FALSE(rebuild.turn);
    EXPECT_TRUE(second.turn) << "the writer behind the gone rebuild runs";
    first.turn.reset();
    second.turn.reset();
    EXPECT_EQ(turns.holders(), (Holders{0, false, 0}));
  }
}

}  // namespace
}  // namespace vesk::app_state
