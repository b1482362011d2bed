#include "store/pool.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::store {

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
