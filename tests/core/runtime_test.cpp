/*
 * Runs coroutines on a Runtime's executor and hands blocking work to it, checking that both a
 * result and a thrown exception come back as a Result. The test thread waits on a future, so the
 * runtime has to make progress without it.
 */
#include "core/runtime.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

namespace vesk {

TEST(Runtime, BlockingWorkReturnsItsResultToTheCoroutine) {
  Runtime runtime;
  auto owned = std::make_shared<std::string>("kept alive");
  auto task = [&runtime, owned]() -> asio::awaitable<Result<std::string>> {
    // The work holds its own reference to the string, so it does not depend on the coroutine's
    // captures.
    auto work = [owned]() -> Result<std::string> { return *owned + "!"; };
    co_return co_await runtime.blocking(std::move(work));
  };
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  auto result = future.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "kept alive!");
}

TEST(Runtime, AThrowingTaskBecomesAnIoError) {
  Runtime runtime;
  auto task = [&runtime]() -> asio::awaitable<Result<int>> {
    co_return co_await runtime.blocking([]() -> Result<int> { throw std::runtime_error("boom"); });
  };
  // An exception escaping the coroutine would be rethrown by get(), so reaching the assertions
  // shows it was turned into a value.
  auto result = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::io("blocking task failed: boom"));
}

}  // namespace vesk
