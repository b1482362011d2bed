// Pool of at most four SQLite connections to cache.db. Connections open lazily, get the connection settings
// once (WAL, synchronous NORMAL, foreign keys, 5000 ms busy timeout), and are handed out oldest-released first;
// callers wait without limit, in the order they asked. Closures run on the runtime's blocking workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "core/app_error.h"
#include "core/runtime.h"
#include "store/connection.h"

namespace vesk::store {

// Applies the four connection settings in order; the first failure stops.
Result<void> apply_connection_pragmas(Connection& db);

class Pool : public std::enable_shared_from_this<Pool> {
  struct Token {};

 public:
  static constexpr std::size_t kMaxSize = 4;

  Pool(Token, std::filesystem::path path, Runtime& runtime) : path_(std::move(path)), runtime_(runtime) {}

  static std::shared_ptr<Pool> create(std::filesystem::path cache_path, Runtime& runtime);

  const std::filesystem::path& path() const { return path_; }
  Runtime& runtime() { return runtime_; }

  // Exclusive use of one connection until the lease ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(std::move(other.pool_)), conn_(std::move(other.conn_)) {}
    ~Lease();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return &*conn_; }
    // A connection whose closure threw is closed instead of going back.
    void discard() { conn_.reset(); }

   private:
    friend class Pool;
    Lease(std::shared_ptr<Pool> pool, Connection conn) : pool_(std::move(pool)), conn_(std::move(conn)) {}
    std::shared_ptr<Pool> pool_;
    std::optional<Connection> conn_;
  };

  // Blocks the calling (blocking-pool or test) thread until a connection is free or may be opened.
  Result<Lease> checkout();
  // The checkouts waiting now.
  std::uint64_t waiting() const;

  // Closes the connections nobody holds (before a restart replaces the process); later checkouts open new ones.
  void close_idle();

  // One object of type T per pool, made on first use and kept as long as the pool: what readers derive from the
  // cache and keep between calls (the type itself decides when its contents are stale). Any thread.
  template <class T>
  std::shared_ptr<T> attachment() {
    std::lock_guard lock(attachments_mutex_);
    auto& slot = attachments_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

  // Runs fn(Connection&) -> Result<T> on the current thread with a checked-out connection.
  template <class F>
  auto with_connection(F&& fn) -> std::invoke_result_t<F&, Connection&> {
    auto lease = VESK_TRY(checkout());
    try {
      return fn(*lease);
    } catch (...) {
      lease.discard();
      return fail(AppError::store("Panic"));
    }
  }

  // The one form of every database operation: check out, run fn on a blocking worker, release. A closure that
  // throws becomes Store "Panic" and its connection is closed.
  // g++ 12 destroys a lambda temporary inside a co_await expression twice. A closure that captures anything with
  // a destructor (a string, a path, a shared_ptr) must therefore be a named local:
  //   auto work = [home](Connection& db) { ... };  co_await pool.run(std::move(work));
  // Closures capturing only references (`[&]`) are safe as temporaries. run itself is an ordinary function for
  // the same reason: it moves the closure into the spawned task before any co_await sees it.
  template <class F>
  auto run(F&& fn) -> asio::awaitable<std::invoke_result_t<std::decay_t<F>&, Connection&>> {
    using R = std::invoke_result_t<std::decay_t<F>&, Connection&>;
    return asio::co_spawn(
        runtime_.blocking_pool().get_executor(),
        [self = shared_from_this(), fn = std::decay_t<F>(std::forward<F>(fn))]() mutable -> asio::awaitable<R> {
          CallTrace& trace = self->runtime_.trace();
          trace.mark("pool.job_start");
          R result = self->with_connection(fn);
          trace.mark("pool.job_end");
          co_return result;
        },
        asio::use_awaitable);
  }

 private:
  void release(Connection conn);
  void release_slot();

  std::filesystem::path path_;
  Runtime& runtime_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Connection> idle_;  // front = released longest ago
  std::size_t open_ = 0;
  bool files_private_ = false;  // the cache files were made private (once, before the first connection)
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::mutex attachments_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> attachments_;
};

// The two pragma reads that bootstrap reports.
asio::awaitable<Result<std::string>> read_journal_mode(Pool& pool);
asio::awaitable<Result<std::uint32_t>> read_user_version(Pool& pool);

}  // namespace vesk::store
