#include "sessions/line_budget.h"

#include <atomic>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::sessions {
namespace {

// Many readers taking and giving back leases of every size at once: what is held never passes the capacity, every
// request is served, and a request larger than the whole budget is served alone.
TEST(LineBudget, HeldBytesNeverPassTheCapacity) {
  LineBudget budget(1000);
  std::atomic<bool> over{false};
  std::atomic<int> served{0};
  auto reader = [&](unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 300; ++i) {
      const std::int64_t wanted = i % 50 == 0 ? 5000 : 1 + static_cast<std::int64_t>(rng() % 700);
      LineBudget::Lease lease = budget.acquire(wanted);
      const std::int64_t held = budget.held();
      if (held > budget.capacity()) over = true;
      if (wanted > budget.capacity() && held != budget.capacity()) over = true;  // not alone
      std::this_thread::yield();
      ++served;
    }
  };
  std::vector<std::thread> readers;
  for (unsigned t = 0; t < 8; ++t) readers.emplace_back(reader, t);
  for (auto& r : readers) r.join();
  EXPECT_FALSE(over.load());
  EXPECT_EQ(served.load(), 8 * 300);
  EXPECT_EQ(budget.held(), 0);
  EXPECT_LE(budget.peak(), budget.capacity());
  EXPECT_GT(budget.peak(), 700);  // leases were held side by side
}

// A request waits for what is held, and the requests behind it wait for it: a long line is not passed over by
// shorter ones that would still fit.
TEST(LineBudget, RequestsAreServedInTheOrderTheyCame) {
  LineBudget budget(100);
  auto first = budget.acquire(60);
  auto long_line = std::async(std::launch::async, [&] { return budget.acquire(80); });
  while (budget.waiting() < 1) std::this_thread::yield();
  auto short_line = std::async(std::launch::async, [&] { return budget.acquire(10); });
  while (budget.waiting() < 2) std::this_thread::yield();
  // 60 + 10 would fit, but the short request is behind the long one, which waits for the first lease.
  EXPECT_EQ(short_line.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(budget.held(), 60);
  first = LineBudget::Lease();
  auto long_lease = long_line.get();
  EXPECT_EQ(long_lease.bytes(), 80);
  auto short_lease = short_line.get();  // 80 + 10 fit
  EXPECT_EQ(budget.held(), 90);
  EXPECT_EQ(budget.peak(), 90);
}

}  // namespace
}  // namespace vesk::sessions
