// The debouncer on made-up times: the quiet period, one delivery per change, a file that keeps changing, a storm
// over many files, path order and the reader's tick. A `Reader` asks for due paths every tick as the inotify reader
// does, so the delivery times below are the ones the reader thread would see.
#include "watcher/debouncer.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace vesk::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = Debouncer::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart{std::chrono::hours(1)};

// Changes and ticks in time order; records when each path was delivered (milliseconds after kStart).
struct Reader {
  Debouncer debouncer{500ms};
  Clock::duration next_tick{};
  std::vector<std::pair<fs::path, long>> delivered;

  // Runs every tick due before `at`, then records the change at `at`.
  void change(const fs::path& path, Clock::duration at) {
    run_until(at);
    debouncer.mark(path, kStart + at);
  }
  void run_until(Clock::duration end) {
    for (; next_tick <= end; next_tick += debouncer.tick()) {
      for (auto& path : debouncer.take_due(kStart + next_tick)) {
        delivered.emplace_back(std::move(path), std::chrono::duration_cast<milliseconds>(next_tick).count());
      }
    }
  }
  std::size_t count(const fs::path& path) const {
    return static_cast<std::size_t>(
        std::count_if(delivered.begin(), delivered.end(), [&](const auto& d) { return d.first == path; }));
  }
};

TEST(Debouncer, AChangeIsDueAfterTheQuietPeriodAndDeliveredOnce) {
  struct Case {
    milliseconds asked_at;
    std::vector<fs::path> due;
  };
  Debouncer debouncer(500ms);
  debouncer.mark("/p/.planning/STATE.md", kStart);
  debouncer.mark("/p/.planning/STATE.md", kStart + 400ms);  // a second event of the same write keeps the first time
  for (const auto& c : {Case{0ms, {}}, Case{489ms, {}}, Case{499ms, {}}, Case{500ms, {"/p/.planning/STATE.md"}},
                        Case{900ms, {}}, Case{1200ms, {}}}) {
    EXPECT_EQ(debouncer.take_due(kStart + c.asked_at), c.due) << c.asked_at.count() << " ms";
  }
  EXPECT_TRUE(debouncer.idle());

  // Through the reader: delivered at its first tick at or after 500 ms, within [490, 900) ms of the write.
  Reader reader;
  reader.change("/p/.planning/STATE.md", 30ms);
  reader.run_until(2000ms);
  ASSERT_EQ(reader.delivered.size(), 1u) << "one write, one delivery";
  const long delay = reader.delivered[0].second - 30;
  EXPECT_GE(delay, 490);
  EXPECT_LT(delay, 900);
}

TEST(Debouncer, AFileThatKeepsChangingIsDeliveredOncePerTimeout) {
  // Appends every 100 ms for 1.8 s never leave the file quiet, yet it is delivered about every half second.
  Reader reader;
  for (milliseconds at = 0ms; at < 1800ms; at += 100ms) reader.change("/h/.claude/projects/p/s.jsonl", at);
  reader.run_until(1800ms);
  std::vector<long> times;
  for (const auto& [path, at] : reader.delivered) times.push_back(at);
  EXPECT_GE(times.size(), 2u);
  EXPECT_EQ(times, (std::vector<long>{500, 1000, 1500}));
  reader.run_until(5000ms);
  EXPECT_EQ(reader.delivered.size(), 4u) << "the last appends once more";
  EXPECT_TRUE(reader.debouncer.idle());
}

TEST(Debouncer, AStormOverManyFilesGivesFewDeliveriesAndLosesNone) {
  // 20,000 changes over 50 files within 200 ms, as appends to open files come.
  Reader reader;
  std::vector<fs::path> files;
  for (int f = 0; f < 50; ++f) files.push_back("/h/p" + std::to_string(f % 5) + "/s" + std::to_string(f) + ".jsonl");
  for (int i = 0; i < 20000; ++i) reader.change(files[i % files.size()], std::chrono::microseconds(i * 10));
  reader.run_until(3000ms);
  for (const auto& f : files) {
    EXPECT_GE(reader.count(f), 1u) << "delivered: " << f;
    EXPECT_LE(reader.count(f), 3u) << "debounced: " << f;
  }
  EXPECT_TRUE(reader.debouncer.idle());
}

TEST(Debouncer, DuePathsComeInPathOrderAndAChangeAfterADeliveryWaitsAgain) {
  Debouncer debouncer(500ms);
  debouncer.mark("/r/b", kStart);
  debouncer.mark("/r/a", kStart + 10ms);
  debouncer.mark("/r/c", kStart + 600ms);
  EXPECT_EQ(debouncer.take_due(kStart + 510ms), (std::vector<fs::path>{"/r/a", "/r/b"}));
  debouncer.mark("/r/a", kStart + 520ms);
  EXPECT_EQ(debouncer.take_due(kStart + 1019ms), std::vector<fs::path>{});
  EXPECT_EQ(debouncer.take_due(kStart + 1100ms), (std::vector<fs::path>{"/r/a", "/r/c"}));
  EXPECT_TRUE(debouncer.idle());
}

TEST(Debouncer, TheReaderTicksAQuarterOfTheTimeout) {
  const std::pair<milliseconds, milliseconds> cases[] = {{500ms, 125ms}, {100ms, 25ms}, {3ms, 1ms}, {0ms, 1ms}};
  for (const auto& [timeout, tick] : cases) EXPECT_EQ(Debouncer(timeout).tick(), tick) << timeout.count();
}

}  // namespace
}  // namespace vesk::watcher
