#include "store/session_measures.h"

#include <gtest/gtest.h>

#include <string>

#include "store/migrations.h"

namespace vesk::store::session_measures {
namespace {

// Migration 9 shipped as text; the measures table must still generate it byte for byte, so a change to a measure
// shows here (and goes into a new migration) instead of silently parting the triggers from the fold.
TEST(SessionMeasures, GenerateMigrationNineByteForByte) {
  EXPECT_EQ(migration_sql(), std::string(kMigrations[8]));
}

TEST(SessionMeasures, TheKeptLimitIsTwoToTheFortiethInEveryClassification) {
  EXPECT_EQ(kKeptLimit, 1099511627776);
  const std::string text = triggers_sql() + fill_sql();
  std::size_t classifications = 0;
  for (std::size_t at = text.find("typeof("); at != std::string::npos; at = text.find("typeof(", at + 1)) {
    ++classifications;
    const std::size_t end = text.find(" THEN ", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(text.substr(at, end - at).find(" < 1099511627776"), std::string::npos) << text.substr(at, end - at);
  }
  EXPECT_EQ(classifications, 20u);
}

// The update trigger fires on exactly the columns some table reads: a column missing here would leave the totals
// stale when only it changes.
TEST(SessionMeasures, TheUpdateTriggerWatchesEveryColumnTheTablesRead) {
  EXPECT_EQ(read_columns(), (std::vector<std::string>{"source", "project_id", "started_at", "local_day", "local_hour",
                                                      "local_wday", "tokens_in", "tokens_out", "cache_read_tokens",
                                                      "cache_creation_tokens", "duration_ms"}));
  EXPECT_EQ(with_prefix("$started_at IS NOT NULL AND k IS NULL", "OLD."), "OLD.started_at IS NOT NULL AND k IS NULL");
}

}  // namespace
}  // namespace vesk::store::session_measures
