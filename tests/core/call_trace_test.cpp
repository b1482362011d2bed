/*
 * Checks which marks a CallTrace keeps and how take_json hands them over. The first test drives a
 * CallTrace directly, and the second uses the one reached through Runtime, where a blocking task
 * leaves the marks itself. Tracing has to be enabled before the work runs, and taking the marks
 * empties the trace.
 */
#include "core/call_trace.h"

#include <string>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "core/runtime.h"

namespace vesk {

TEST(CallTrace, RecordsOnlyWhileSwitchedOnAndHandsTheMarksOverOnce) {
  CallTrace trace;
  trace.mark("before");
  trace.enable(true);
  // Taken before the mark so that its time can be bracketed between this value and a later
  // now_us().
  const std::int64_t from = CallTrace::now_us();
  trace.mark("bridge.received", 7, 120);
  trace.mark_at("dispatch.started", 7, 1'700'000'000'123'456);
  trace.enable(false);
  trace.mark("after", 7);

  const auto marks = nlohmann::json::parse(trace.take_json());
  ASSERT_EQ(marks.size(), 2u) << marks.dump();
  EXPECT_EQ(marks[0][0], "bridge.received");
  EXPECT_EQ(marks[0][1], 7);
  EXPECT_GE(marks[0][2].get<std::int64_t>(), from);
  EXPECT_LE(marks[0][2].get<std::int64_t>(), CallTrace::now_us());
  EXPECT_EQ(marks[0][3], 120);
  // mark_at stores the given time as it is, and the last element is 0 when no fourth value is
  // passed.
  EXPECT_EQ(marks[1], nlohmann::json::parse(R"(["dispatch.started",7,1700000000123456,0])"));
  EXPECT_EQ(trace.take_json(), "[]");
}

TEST(CallTrace, BlockingTasksMarkTheirStartAndEndWhileTracing) {
  Runtime runtime;
  auto run = [&] {
    auto task = [&runtime]() -> asio::awaitable<Result<int>> {
      co_return co_await runtime.blocking([]() -> Result<int> { return 1; });
    };
    // get() waits for the coroutine to finish, so both marks are due by the time run returns.
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
  };
  // This run happens with tracing still off and must leave nothing behind, or the count of 2
  // further down would be wrong.
  ASSERT_TRUE(run());
  EXPECT_EQ(runtime.trace().take_json(), "[]");
  runtime.trace().enable(true);
  ASSERT_TRUE(run());
  const auto marks = nlohmann::json::parse(runtime.trace().take_json());
  ASSERT_EQ(marks.size(), 2u) << marks.dump();
  EXPECT_EQ(marks[0][0], "blocking.start");
  EXPECT_EQ(marks[1][0], "blocking.end");
  EXPECT_LE(marks[0][2].get<std::int64_t>(), marks[1][2].get<std::int64_t>());
}

}  // namespace vesk
