// A few threads that parse the later parts of long logs during a full index run, so that one large log does not
// keep a single core busy while the others wait. Owned by the run; the tasks are leaf work (they wait on nothing),
// so a caller that waits for its parts cannot deadlock the runner.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk::sessions {

class PartRunner {
 public:
  explicit PartRunner(std::size_t threads);
  ~PartRunner();
  PartRunner(const PartRunner&) = delete;
  PartRunner& operator=(const PartRunner&) = delete;

  void post(std::function<void()> task);

  // The helper count a run uses: the cores left beside its two file workers, at least two.
  static std::size_t default_threads();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::size_t wanted_;
  std::vector<std::thread> threads_;  // started by the first post
};

}  // namespace vesk::sessions
