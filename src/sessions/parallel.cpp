// Two parsing workers and one grouping writer.
#include "sessions/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "sessions/file_indexer.h"
#include "sessions/line_budget.h"
#include "sessions/part_runner.h"
#include "sessions/repo.h"
#include "settings/settings.h"

namespace vesk::sessions::parallel {

namespace {

constexpr int kWriteAttempts = 4;
// Threads that check, before indexing, which logs did not change.
constexpr std::size_t kCheckThreads = 4;
// The writer waits for this many planned files (or the end of planning) before it commits: one commit per file
// rewrites the same table and index pages over and over.
constexpr std::size_t kBatchFiles = 64;

struct Job {
  std::size_t file = 0;
  int attempt = 0;
  file_indexer::FilePlan plan;
};

class Run {
 public:
  Run(std::span<const std::filesystem::path> files, store::Pool& pool, const matcher::ProjectMatcher& matcher,
      store::SessionSource source, file_indexer::ReaderOptions limits, file_indexer::StateSnapshot snapshot)
      : files_(files),
        pool_(pool),
        matcher_(matcher),
        source_(source),
        limits_(limits),
        snapshot_(std::move(snapshot)),
        pending_(files.size()) {
    results_.reserve(files.size());
  }

  std::vector<FileResult> run() {
    {
      // The calling thread is one of the workers: one thread fewer to start for every root.
      std::vector<std::jthread> threads;
      for (std::size_t i = 1; i < kFilesInFlight; ++i) threads.emplace_back([this] { work(); });
      threads.emplace_back([this] { write(); });
      work();
    }
    return std::move(results_);
  }

 private:
  // Called with the lock held.
  bool more_to_plan() const { return next_ < files_.size() || !retry_.empty() || planning_ > 0; }

  // Called with the lock held.
  void finish(FileResult result) {
    results_.push_back(std::move(result));
    --pending_;
    wake_if_needed();
  }

  // Called with the lock held, after any change of the shared state: wakes the waiting threads only when one of
  // them can go on. A run over unchanged files then passes no wake-up from thread to thread per file (each costs
  // a system call and a context switch, more than the file's own check).
  void wake_if_needed() {
    const bool writer_can_go = writes_.size() >= kBatchFiles || (!writes_.empty() && !more_to_plan());
    if (writer_can_go || pending_ == 0 || !retry_.empty()) cv_.notify_all();
  }

  void work() {
    for (;;) {
      std::size_t file = 0;
      int attempt = 0;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !retry_.empty() || next_ < files_.size() || pending_ == 0; });
        if (!retry_.empty()) {
          std::tie(file, attempt) = retry_.front();
          retry_.pop_front();
        } else if (next_ < files_.size()) {
          file = next_++;
        } else {
          return;
        }
        ++planning_;
      }
      Result<file_indexer::FilePlan> plan = fail(AppError::io("blocking task failed: Panic"));
      bool panicked = false;
      try {
        // A retry reads the state the other pass stored; the first plan uses the root's snapshot.
        plan = file_indexer::plan_file(pool_, files_[file], source_, matcher_, limits_,
                                       attempt == 0 ? &snapshot_ : nullptr);
      } catch (const std::exception& e) {
        plan = fail(AppError::io(std::string("blocking task failed: ") + e.what()));
        panicked = true;
      } catch (...) {
        panicked = true;
      }
      std::lock_guard lock(mutex_);
      --planning_;
      const std::filesystem::path path = panicked ? std::filesystem::path() : files_[file];
      if (!plan) {
        finish(FileResult{path, fail(plan.error())});
      } else if (!plan->write) {
        finish(FileResult{path, file_indexer::outcome_of(*plan, false)});
      } else {
        writes_.push_back(Job{file, attempt, std::move(*plan)});
        wake_if_needed();
      }
    }
  }

  void write() {
    for (;;) {
      std::vector<Job> batch;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] {
          return writes_.size() >= kBatchFiles || (!writes_.empty() && !more_to_plan()) || pending_ == 0;
        });
        if (writes_.empty()) return;
        batch.swap(writes_);
      }
      std::vector<repo::FileWrite> rows;
      rows.reserve(batch.size());
      for (const auto& job : batch) rows.push_back(*job.plan.write);
      const std::int64_t now = settings::now_unix_seconds();
      Result<std::vector<Result<repo::WriteStatus>>> statuses = fail(AppError::store("Panic"));
      try {
        statuses =
            pool_.with_connection([&](store::Connection& db) { return repo::replace_files_sessions(db, rows, now); });
      } catch (const std::exception& e) {
        statuses = fail(AppError::store(e.what()));
      }

      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        Job& job = batch[i];
        const std::filesystem::path& path = files_[job.file];
        if (!statuses) {
          finish(FileResult{path, fail(statuses.error())});
        } else if (!(*statuses)[i]) {
          finish(FileResult{path, fail((*statuses)[i].error())});
        } else if (*(*statuses)[i] == repo::WriteStatus::Written) {
          finish(FileResult{path, file_indexer::outcome_of(job.plan, true)});
        } else if (job.attempt + 1 < kWriteAttempts) {
          // Another pass wrote this file after it was read: read it again from the new resume point.
          retry_.emplace_back(job.file, job.attempt + 1);
          wake_if_needed();
        } else {
          finish(FileResult{path, file_indexer::outcome_of(job.plan, false)});
        }
      }
    }
  }

  std::span<const std::filesystem::path> files_;
  store::Pool& pool_;
  const matcher::ProjectMatcher& matcher_;
  store::SessionSource source_;
  file_indexer::ReaderOptions limits_;
  const file_indexer::StateSnapshot snapshot_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t next_ = 0;
  std::size_t pending_;
  std::size_t planning_ = 0;
  std::deque<std::pair<std::size_t, int>> retry_;
  std::vector<Job> writes_;
  std::vector<FileResult> results_;
};

}  // namespace

std::vector<FileResult> index_files_in_parallel(std::span<const std::filesystem::path> files, store::Pool& pool,
                                                const matcher::ProjectMatcher& matcher, store::SessionSource source,
                                                file_indexer::ReaderOptions limits) {
  if (files.empty()) return {};
  auto snapshot = pool.with_connection([&](store::Connection& db) { return repo::list_index_states(db, source); });
  pool.runtime().trace().mark("index.snapshot");
  if (!snapshot) {
    // Without the snapshot every file reads its own state (and most likely meets the same failure).
    std::vector<FileResult> results;
    for (const auto& f : files) results.push_back(FileResult{f, fail(snapshot.error())});
    return results;
  }
  // Logs that did not change since the last run are settled here, one lstat each, before any thread starts: a
  // re-run over thousands of unchanged logs costs a stat per file and nothing else.
  // The checks are spread over a few threads when there are many (a stat is a system call).
  std::vector<char> same(files.size(), 0);
  {
    const std::size_t threads = std::clamp<std::size_t>(files.size() / 256, 1, kCheckThreads);
    auto check = [&](std::size_t first) {
      for (std::size_t i = first; i < files.size(); i += threads)
        same[i] = file_indexer::unchanged_since(*snapshot, files[i]) ? 1 : 0;
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(check, t);
    check(0);
  }
  pool.runtime().trace().mark("index.checked", 0, files.size());
  std::vector<FileResult> results;
  results.reserve(files.size());
  std::vector<std::filesystem::path> changed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (same[i] != 0) {
      results.push_back(FileResult{files[i], FileIndexOutcome{}});
    } else {
      changed.push_back(files[i]);
    }
  }
  if (changed.empty()) return results;
  // Long logs are cut into parts of 1 MiB and more, parsed by the run's part runner beside the two workers (smaller
  // parts cost more in hand-offs between threads than they gain).
  PartRunner runner(PartRunner::default_threads());
  limits.runner = &runner;
  if (limits.budget == nullptr) limits.budget = pool.attachment<LineBudget>().get();  // the cache's one budget
  limits.min_part_bytes = std::min<std::int64_t>(limits.min_part_bytes, std::int64_t{1} << 20);
  limits.max_parts = std::max<std::int64_t>(limits.max_parts, 8);
  auto indexed = Run(changed, pool, matcher, source, limits, std::move(*snapshot)).run();
  for (auto& r : indexed) results.push_back(std::move(r));
  return results;
}

}  // namespace vesk::sessions::parallel
