// The memory budget for long log lines: what the lines that every reader of one cache holds at once cost (all parts
// of all files in flight, of every index run and watcher pass), their bytes and what parsing them touches. A line
// too long for the reader's normal buffer is held only after its cost fits beside the others'; requests are served
// in the order they came, so a long line is never passed over by shorter ones, and one line costing more than the
// whole budget waits until nothing else is held. A reader holds at most one line at a time and waits for nothing
// while it does, so the budget cannot deadlock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vesk::sessions {

// The bytes of long lines, and of what parsing them touches, that the readers of one cache hold at once; a line
// that costs more is held alone.
inline constexpr std::int64_t kLineBudgetBytes = std::int64_t{256} << 20;

class LineBudget {
 public:
  // What one reader holds; gives it back when it goes.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    std::int64_t bytes() const { return bytes_; }

   private:
    friend class LineBudget;
    Lease(LineBudget* budget, std::int64_t bytes) : budget_(budget), bytes_(bytes) {}
    LineBudget* budget_ = nullptr;
    std::int64_t bytes_ = 0;
  };

  explicit LineBudget(std::int64_t bytes = kLineBudgetBytes);
  LineBudget(const LineBudget&) = delete;
  LineBudget& operator=(const LineBudget&) = delete;

  // Blocks until `bytes` fit beside what is held and every earlier request was served, then holds them. A request
  // larger than the budget holds the whole budget (it waits until nothing else is held).
  Lease acquire(std::int64_t bytes);

  std::int64_t capacity() const { return capacity_; }
  // What is held now, and the most ever held at once (never above the capacity).
  std::int64_t held() const;
  std::int64_t peak() const;
  // The requests waiting now.
  std::uint64_t waiting() const;

 private:
  void release(std::int64_t bytes);

  const std::int64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::int64_t held_ = 0;
  std::int64_t peak_ = 0;
  std::uint64_t next_ticket_ = 0;  // the ticket the next request takes
  std::uint64_t serving_ = 0;      // the ticket whose request is served next
};

}  // namespace vesk::sessions
