/*
 * Checks typed column reads on a prepared statement and the rollback of a transaction that leaves
 * its scope without a commit, each against a new database in its own temporary directory.
 */
#include "store/connection.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::store {

TEST(Statement, ReadColumnsChecksEachFieldsStorageClass) {
  testing::TempDir dir;
  auto db = Connection::open(dir / "t.db");
  ASSERT_TRUE(db);
  auto stmt = db->prepare("SELECT 'a', 7, NULL, 2.5, 3, 'x'");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());

  std::string text;
  std::int64_t number = 0;
  // Starts non-empty, so the check shows that a NULL column resets the optional.
  std::optional<std::string> none = "stale";
  double real = 0, widened = 0;
  ASSERT_TRUE(stmt->read_columns(0, text, number, none, real, widened));
  EXPECT_EQ(text, "a");
  EXPECT_EQ(number, 7);
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(real, 2.5);
  EXPECT_EQ(widened, 3.0);

  // TEXT where an integer is declared ends the read with a Store error; later fields stay untouched.
  std::int64_t wrong = -1, after = -1;
  // The first argument is the starting column: 5 is 'x', which fails before `after` is written.
  auto read = stmt->read_columns(5, wrong, after);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), AppError::Kind::Store);
  EXPECT_EQ(after, -1);
}

TEST(Transaction, RollsBackUnlessCommitted) {
  testing::TempDir dir;
  auto db = Connection::open(dir / "t.db");
  ASSERT_TRUE(db && db->exec("CREATE TABLE t (x INTEGER)"));
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(tx && db->exec("INSERT INTO t VALUES (1)"));
  }
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(tx && db->exec("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  // This would give "1,2" if the first block's insert had outlived its scope.
  auto stmt = db->prepare("SELECT group_concat(x) FROM t");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(stmt->text(0), "2");
}

}  // namespace vesk::store
