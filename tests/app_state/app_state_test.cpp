// The shared state: duplicates share the pool and the locks; the settings-save lock lets one holder in at a time,
// in the order they asked.
#include "app_state/app_state.h"

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include "store/pool.h"
#include "support/temp_dir.h"

namespace vesk::app_state {
namespace {

TEST(AppState, DuplicatesShareTheSharedMembers) {
  Runtime runtime{2, 4};
  testing::TempDir dir;
  BootStatus boot_status;
  boot_status.cache_ready = true;
  auto state = AppState::create(store::Pool::create(dir / "cache.db", runtime), dir / "home", dir / "data",
                                dir / "cache.db", boot_status, runtime, {});
  ASSERT_TRUE(state.pool && state.watch_status && state.watcher_runtime && state.settings_save_lock);
  AppState copy = state;
  EXPECT_EQ(copy.pool, state.pool);
  EXPECT_EQ(copy.watch_status, state.watch_status);
  EXPECT_EQ(copy.watcher_runtime, state.watcher_runtime);
  EXPECT_EQ(copy.settings_save_lock, state.settings_save_lock);
  EXPECT_EQ(copy.boot_status, state.boot_status);
  EXPECT_EQ(copy.home_dir, dir / "home");
}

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
          auto guard = co_await lock.acquire();
          const int now = ++inside;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
          co_await timer.async_wait(asio::use_awaitable);
          --inside;
        },
        asio::use_future));
  }
  for (auto& f : done) f.get();
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace vesk::app_state
