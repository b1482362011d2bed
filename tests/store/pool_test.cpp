#include "store/pool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/store_fixture.h"
#include "support/temp_dir.h"

namespace vesk::store {

constexpr auto kPatience = std::chrono::seconds(60);  // only a broken build waits this long

TEST(Pool, NewConnectionsGetTheConnectionSettings) {
  testing::TempDir dir;
  Runtime runtime;
  auto pool = Pool::create(dir / "cache.db", runtime);
  auto read = [&](const char* sql) {
    return pool->with_connection([&](Connection& db) -> Result<std::string> {
      auto stmt = db.prepare(sql);
      if (!stmt) return fail(stmt.error());
      if (auto row = stmt->step(); !row || !*row) return fail(AppError::store("no row"));
      return stmt->text(0);
    });
  };
  EXPECT_EQ(read("PRAGMA journal_mode").value(), "wal");
  EXPECT_EQ(read("PRAGMA synchronous").value(), "1");
  EXPECT_EQ(read("PRAGMA foreign_keys").value(), "1");
  EXPECT_EQ(read("PRAGMA busy_timeout").value(), "5000");
}

// The cache holds plan texts and paths: cache.db and its -wal and -shm are 0600 whatever the umask, and wider
// modes that an earlier version left are narrowed when the pool opens a connection. (Checked by the mode bits:
// the tests run as root, who could read the files anyway.)
TEST(Pool, CacheFilesArePrivateWhateverTheUmask) {
  testing::TempDir dir;
  Runtime runtime;
  const mode_t old_umask = ::umask(022);
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const auto cache = dir / "cache.db";
  {
    auto pool = Pool::create(cache, runtime);
    ASSERT_TRUE(
        pool->with_connection([](Connection& db) { return db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"); }));
    for (const char* name : {"cache.db", "cache.db-wal", "cache.db-shm"}) EXPECT_EQ(mode_of(dir / name), 0600u) << name;
    pool->close_idle();
  }
  // Files left world-readable by an earlier start are narrowed.
  std::filesystem::remove(dir / "cache.db-wal");
  std::filesystem::remove(dir / "cache.db-shm");
  ASSERT_EQ(::chmod(cache.c_str(), 0644), 0);
  testing::write_file(dir / "cache.db-wal", "");
  testing::write_file(dir / "cache.db-shm", "");
  ASSERT_EQ(::chmod((dir / "cache.db-wal").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "cache.db-shm").c_str(), 0644), 0);
  {
    auto pool = Pool::create(cache, runtime);
    ASSERT_TRUE(pool->with_connection([](Connection& db) { return db.exec("INSERT INTO t VALUES (2)"); }));
    for (const char* name : {"cache.db", "cache.db-wal", "cache.db-shm"}) EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  }
  // A link where a side file belongs is refused, not followed.
  testing::TempDir other;
  testing::write_file(other / "target", "");
  ASSERT_EQ(::chmod((other / "target").c_str(), 0644), 0);
  std::filesystem::remove(dir / "cache.db-shm");
  std::filesystem::create_symlink(other / "target", dir / "cache.db-shm");
  {
    auto pool = Pool::create(cache, runtime);
    EXPECT_FALSE(pool->checkout());
    EXPECT_EQ(mode_of(other / "target"), 0644u);
  }
  ::umask(old_umask);
}

// SQLite's locks on the cache files are the process's own: closing any descriptor of one of those files drops
// them all. Opening more connections must leave the open ones their locks, or another process (a second
// instance, the sqlite3 tool) takes the cache for unused: it resets the shared index and deletes the write-ahead
// log under them, and they read an old state or "database disk image is malformed".
TEST(Pool, NewConnectionsLeaveTheOpenOnesTheirLocksSoAnotherProcessesWritesAreSeen) {
  testing::TempDir dir;
  Runtime runtime;
  const auto cache = dir / "cache.db";
  auto pool = Pool::create(cache, runtime);
  ASSERT_TRUE(
      pool->with_connection([](Connection& db) { return db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"); }));
  auto count = [](Connection& db) -> std::int64_t {
    auto stmt = db.prepare("SELECT count(*) FROM t");
    if (!stmt || !stmt->step().value_or(false)) return -1;
    return stmt->int64(0);
  };
  std::vector<Pool::Lease> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::move(pool->checkout().value()));
    ASSERT_EQ(count(*held.back()), 1);
  }
  for (int i = 2; i <= 3; ++i) {
    const std::string insert =
        "sqlite3 -cmd '.timeout 5000' '" + cache.string() + "' 'INSERT INTO t VALUES (" + std::to_string(i) + ")'";
    ASSERT_EQ(std::system(insert.c_str()), 0) << insert;
    for (auto& lease : held) EXPECT_EQ(count(*lease), i);
  }
}

TEST(Pool, OpenFailureIsAStoreError) {
  testing::TempDir dir;
  Runtime runtime;
  auto pool = Pool::create(dir / "missing" / "cache.db", runtime);
  auto lease = pool->checkout();
  ASSERT_FALSE(lease);
  EXPECT_EQ(lease.error().kind(), AppError::Kind::Store);
  EXPECT_EQ(lease.error().message(), "Error occurred while creating a new object: unable to open database file");
}

}  // namespace vesk::store

namespace vesk::store {

TEST(Pool, RunHandsBackTheClosureResultAndTurnsAThrowIntoPanic) {
  testing::TempDir dir;
  Runtime runtime;
  auto pool = Pool::create(dir / "cache.db", runtime);
  std::string name(64, 'n');  // a capture with a destructor, passed as a named closure
  auto work = [name](Connection& db) -> Result<std::string> {
    auto stmt = db.prepare("SELECT ?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, name);
    if (auto row = stmt->step(); !row || !*row) return fail(AppError::store("no row"));
    return stmt->text(0);
  };
  auto value = testing_support::run_sync(runtime, pool->run(std::move(work)));
  EXPECT_EQ(value.value(), name);

  auto thrown = testing_support::run_sync(
      runtime, pool->run([](Connection&) -> Result<int> { throw std::runtime_error("boom"); }));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), AppError::store("Panic"));
}

TEST(Pool, AFifthUserWaitsForAConnectionToBeReleased) {
  testing::TempDir dir;
  Runtime runtime;
  auto pool = Pool::create(dir / "cache.db", runtime);
  std::vector<Pool::Lease> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::move(pool->checkout().value()));

  std::atomic<bool> got_fifth{false};
  std::thread fifth([&] {
    auto lease = pool->checkout();
    got_fifth = lease.has_value();
  });
  // The fifth checkout has begun to wait: it stays waiting until a lease ends.
  const auto patience = std::chrono::steady_clock::now() + kPatience;
  while (pool->waiting() < 1 && std::chrono::steady_clock::now() < patience)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(pool->waiting(), 1u);
  EXPECT_FALSE(got_fifth);
  held.pop_back();
  fifth.join();
  EXPECT_TRUE(got_fifth);
  EXPECT_EQ(pool->waiting(), 0u);
}

}  // namespace vesk::store

namespace vesk::store {

TEST(Pool, CloseIdleClosesTheFreeConnectionsAndLeavesRoomForNewOnes) {
  testing::TempDir dir;
  Runtime runtime;
  auto pool = Pool::create(dir / "cache.db", runtime);
  {
    std::vector<Pool::Lease> held;
    for (int i = 0; i < 4; ++i) held.push_back(std::move(pool->checkout().value()));
    ASSERT_TRUE(held[0]->exec("CREATE TABLE t (x)"));
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "cache.db-wal"));
  pool->close_idle();
  // The last connection closed: SQLite checkpointed and removed the write-ahead log.
  EXPECT_FALSE(std::filesystem::exists(dir / "cache.db-wal"));

  // Four new connections fit again; with the closed ones still counted the checkouts would wait for ever.
  auto got = std::make_shared<std::atomic<int>>(0);
  auto all_four = std::make_shared<std::promise<void>>();
  auto opened = all_four->get_future();
  std::thread again([pool, got, all_four] {
    std::vector<Pool::Lease> held;
    for (int i = 0; i < 4; ++i) {
      if (auto lease = pool->checkout()) held.push_back(std::move(*lease));
      ++*got;
    }
    all_four->set_value();
  });
  if (opened.wait_for(kPatience) != std::future_status::ready) {
    again.detach();
    FAIL() << "only " << *got << " connections could be opened after close_idle";
  }
  again.join();
  EXPECT_EQ(*got, 4);
}

}  // namespace vesk::store
