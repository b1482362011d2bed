// Timestamps of the stages a page call and a progress delivery pass through (bridge, dispatcher, pool jobs,
// window thread), for the window benchmarks. Off unless a test build's automation session switches it on: a
// stage mark is then one relaxed atomic load. Times are microseconds of the wall clock, the clock the page's
// performance.timeOrigin is taken from, so backend and page marks of one call line up.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vesk {

class CallTrace {
 public:
  // Marks kept until taken; later ones are dropped (a benchmark takes them after each case).
  static constexpr std::size_t kMaxMarks = std::size_t{1} << 20;

  struct Mark {
    const char* stage;  // a string literal
    std::uint64_t key;  // the call id, a delivery's number, or 0
    std::int64_t at_us;
    std::uint64_t count;  // what the stage handled (messages in a delivery), or 0
  };

  static std::int64_t now_us();

  void enable(bool on) { on_.store(on, std::memory_order_relaxed); }
  bool enabled() const { return on_.load(std::memory_order_relaxed); }

  // Records `stage` of `key` now (or at `at_us`) while tracing is on; nothing otherwise.
  void mark(const char* stage, std::uint64_t key = 0, std::uint64_t count = 0) {
    if (enabled()) add(Mark{stage, key, now_us(), count});
  }
  void mark_at(const char* stage, std::uint64_t key, std::int64_t at_us, std::uint64_t count = 0) {
    if (enabled()) add(Mark{stage, key, at_us, count});
  }

  // The marks so far as JSON, [[stage,key,at_us,count],…] in the order recorded; the log is empty afterwards.
  std::string take_json();

 private:
  void add(const Mark& mark);

  std::atomic<bool> on_{false};
  std::mutex mutex_;
  std::vector<Mark> marks_;
};

}  // namespace vesk
