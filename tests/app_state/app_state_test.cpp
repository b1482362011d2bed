// The shared state: duplicates share the pool and the locks; the settings-save lock lets one holder in at a time,
// in the order they asked; the cache turns let session writers in together and a rebuild in alone, in the order they
// asked.
#include "app_state/app_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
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
  ASSERT_TRUE(state.pool && state.watch_status && state.watcher_runtime && state.settings_save_lock &&
              state.cache_turns);
  AppState copy = state;
  EXPECT_EQ(copy.pool, state.pool);
  EXPECT_EQ(copy.watch_status, state.watch_status);
  EXPECT_EQ(copy.watcher_runtime, state.watcher_runtime);
  EXPECT_EQ(copy.settings_save_lock, state.settings_save_lock);
  EXPECT_EQ(copy.cache_turns, state.cache_turns);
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

// Each holder takes its turn, notes that it is in, and stays until the test lets it go. Steps, in order: two writers
// share; a rebuild asked for then waits, and so does a writer asked for after it (never overtaking the rebuild); the
// rebuild enters only once both writers have left, the last writer only once the rebuild has left.
TEST(CacheTurns, WritersShareARebuildRunsAloneInTheOrderAsked) {
  using Kind = CacheTurns::Kind;
  Runtime runtime{2, 1};
  CacheTurns turns;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> inside;  // who is in now
  std::vector<std::string> entered;
  int waits = 0;
  std::map<std::string, bool> let_go;
  turns.on_wait([&](Kind) {
    {
      std::lock_guard lock(mutex);
      ++waits;
    }
    cv.notify_all();
  });
  auto wait_for = [&](auto ready) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), ready));
  };
  std::vector<std::future<void>> done;
  auto ask = [&](std::string name, Kind kind) {
    done.push_back(asio::co_spawn(
        runtime.executor(),
        [&, name, kind]() -> asio::awaitable<void> {
          auto turn = co_await turns.take(kind);
          {
            std::lock_guard lock(mutex);
            inside.push_back(name);
            entered.push_back(name);
          }
          cv.notify_all();
          // Polls the release every millisecond on the runtime: a holder must not block a runtime thread.
          asio::steady_timer timer(co_await asio::this_coro::executor);
          for (;;) {
            {
              std::lock_guard lock(mutex);
              if (let_go[name]) {
                std::erase(inside, name);
                break;
              }
            }
            timer.expires_after(std::chrono::milliseconds(1));
            co_await timer.async_wait(asio::use_awaitable);
          }
          cv.notify_all();
        },
        asio::use_future));
  };
  auto release = [&](const std::string& name) {
    {
      std::lock_guard lock(mutex);
      let_go[name] = true;
    }
    wait_for([&] { return std::find(inside.begin(), inside.end(), name) == inside.end(); });
  };
  using Names = std::vector<std::string>;

  ask("writer 1", Kind::SessionWrite);
  wait_for([&] { return inside.size() == 1; });
  ask("writer 2", Kind::SessionWrite);
  wait_for([&] { return inside.size() == 2; });
  ask("rebuild", Kind::Rebuild);
  wait_for([&] { return waits == 1; });
  ask("writer 3", Kind::SessionWrite);
  wait_for([&] { return waits == 2; });

  release("writer 1");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(inside, Names{"writer 2"}) << "the rebuild waits for every writer";
  }
  release("writer 2");
  wait_for([&] { return inside == Names{"rebuild"}; });
  release("rebuild");
  wait_for([&] { return inside == Names{"writer 3"}; });
  release("writer 3");
  for (auto& f : done) f.get();
  EXPECT_EQ(entered, (Names{"writer 1", "writer 2", "rebuild", "writer 3"}));
}

}  // namespace
}  // namespace vesk::app_state
