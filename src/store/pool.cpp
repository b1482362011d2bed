// Connection pool: FIFO waiting through tickets, lazy opening, one set-up per new connection. Before the first
// connection opens the file, the cache files are made private (store/private_files.h): SQLite would create them
// with the process's umask.
#include "store/pool.h"

#include <string>
#include <string_view>
#include <utility>

#include "store/private_files.h"

namespace vesk::store {

namespace {

// A failure to open the cache, in the words the start reports it with; the cause callers act on (an unreadable
// file, the operating system's errno) travels with it.
AppError in_context(std::string_view before, const AppError& error, std::string_view after = {}) {
  AppError wrapped = AppError::store(std::string(before) + error.message() + std::string(after), error.code());
  if (error.code() == AppError::Code::Os) return std::move(wrapped).with_os_error(error.os_error());
  return wrapped;
}

}  // namespace

Result<void> apply_connection_pragmas(Connection& db) {
  // A 16 MiB page cache (SQLite's default is 2 MiB): the session indexes that serve the dashboard reads are
  // written at scattered places, and at 100,000 sessions a small cache turns each write into page reads.
  // The busy timeout comes first: switching to WAL needs a lock that another connection (a closing instance's
  // checkpoint, a watcher pass that is ending) may hold for a moment.
  for (const char* pragma :
       {"PRAGMA busy_timeout = 5000", "PRAGMA journal_mode = 'WAL'", "PRAGMA synchronous = 'NORMAL'",
        "PRAGMA foreign_keys = 'ON'", "PRAGMA cache_size = -16384"}) {
    VESK_TRY(db.exec(pragma));
  }
  return {};
}

std::shared_ptr<Pool> Pool::create(std::filesystem::path cache_path, Runtime& runtime) {
  return std::make_shared<Pool>(Token{}, std::move(cache_path), runtime);
}

Pool::Lease::~Lease() {
  if (!pool_) return;
  if (conn_) {
    pool_->release(std::move(*conn_));
  } else {
    pool_->release_slot();
  }
}

Result<Pool::Lease> Pool::checkout() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  cv_.wait(lock, [&] { return serving_ == ticket && (!idle_.empty() || open_ < kMaxSize); });
  ++serving_;
  if (!idle_.empty()) {
    Connection conn = std::move(idle_.front());
    idle_.pop_front();
    lock.unlock();
    cv_.notify_all();
    return Lease(shared_from_this(), std::move(conn));
  }
  if (!files_private_) {
    // Only before the first connection: closing a descriptor of a cache file drops every lock this process holds
    // on it, which would leave open connections unlocked under another process's writes. SQLite gives the -wal
    // and -shm it creates later the mode of the database file.
    auto made_private = make_private_database_files(path_);
    if (!made_private) {
      lock.unlock();
      cv_.notify_all();
      return fail(in_context("Error occurred while creating a new object: ", made_private.error()));
    }
    files_private_ = true;
  }
  ++open_;
  lock.unlock();
  cv_.notify_all();

  auto conn = Connection::open(path_);
  if (!conn) {
    release_slot();
    return fail(in_context("Error occurred while creating a new object: ", conn.error()));
  }
  if (auto set_up = apply_connection_pragmas(*conn); !set_up) {
    release_slot();
    return fail(in_context("Error in connection set-up: ", set_up.error(), "\n"));
  }
  return Lease(shared_from_this(), std::move(*conn));
}

std::uint64_t Pool::waiting() const {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

void Pool::release(Connection conn) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }
  cv_.notify_all();
}

void Pool::close_idle() {
  std::deque<Connection> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(idle_);
    open_ -= closing.size();
  }
  cv_.notify_all();
  // The connections close here, outside the lock.
}

void Pool::release_slot() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  cv_.notify_all();
}

asio::awaitable<Result<std::string>> read_journal_mode(Pool& pool) {
  co_return co_await pool.run([](Connection& db) -> Result<std::string> {
    auto stmt = VESK_TRY(db.prepare("PRAGMA journal_mode"));
    auto row = VESK_TRY(stmt.step());
    if (!row) return fail(AppError::store("Query returned no rows"));
    return stmt.text(0);
  });
}

asio::awaitable<Result<std::uint32_t>> read_user_version(Pool& pool) {
  co_return co_await pool.run([](Connection& db) -> Result<std::uint32_t> {
    auto stmt = VESK_TRY(db.prepare("PRAGMA user_version"));
    auto row = VESK_TRY(stmt.step());
    if (!row) return fail(AppError::store("Query returned no rows"));
    const std::int64_t v = stmt.int64(0);
    if (v < 0 || v > 0xFFFFFFFFLL)
      return fail(AppError::store("Integer " + std::to_string(v) + " out of range at index 0"));
    return static_cast<std::uint32_t>(v);
  });
}

}  // namespace vesk::store
