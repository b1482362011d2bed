// The shared state: duplicates share the pool and the locks; the settings-save lock lets one holder in at a time,
// in the order they asked.
#include "app_state.h"

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include "commands_fixture.h"

namespace vesk::app_state {
namespace {

using commands::testing_support::boot;
using commands::testing_support::run_sync;
using commands::testing_support::TempHome;

// The runtime and temporary home are declared before the state, so they are destroyed after both
// it and its copy.
TEST(AppState, DuplicatesShareTheSharedMembers) {
  Runtime runtime{2, 4};
  TempHome temp;
  auto state = boot(runtime, temp);
  ASSERT_TRUE(state);
  AppState copy = *state;
  EXPECT_EQ(copy.pool, state->pool);
  EXPECT_EQ(copy.watch_status, state->watch_status);
  EXPECT_EQ(copy.watcher_runtime, state->watcher_runtime);
  EXPECT_EQ(copy.settings_save_lock, state->settings_save_lock);
  EXPECT_EQ(copy.boot_status, state->boot_status);
}

// Six coroutines compete for one lock; inside counts those currently holding it and most keeps the
// highest count seen, so a final 1 means no two overlapped.
TEST(SettingsSaveLock, HoldersTakeTurns) {
  Runtime runtime{4, 1};
  SettingsSaveLock lock(runtime.executor());
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 6; ++i) {
    done.push_back(asio::co_spawn(
        runtime.executor(),
        [&]() -> asio::awaitable<void> {
          // The guard lives until the coroutine body ends, so the lock is released only after
          // inside has been decremented.
          auto guard = co_await lock.acquire();
          const int now = ++inside;
          int seen = most.load();
          // A failed exchange reloads seen, so the loop ends once the stored peak is at least now.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          // Suspending with the lock held gives the other coroutines time to enter if the lock let
          // them.
          asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
          co_await timer.async_wait(asio::use_awaitable);
          --inside;
        },
        asio::use_future));
  }
  // Waits for every coroutine, which borrow these locals by reference, and rethrows anything one
  // threw.
  for (auto& f : done) f.get();
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace vesk::app_state
