/*
 * Checks that the session totals come out the same however they are computed: kept by the triggers
 * as sessions change, rebuilt by the fold in one pass, or rebuilt with grouped SQL. Each test
 * migrates a new database before it inserts the edge sessions, because the triggers must already
 * exist to count them. It then changes some sessions or none, and three_forms() reads all the
 * tables once per form through totals_rows(). The triggers' rows have to be read first, since both
 * rebuilds write to the same tables.
 */
#include "store/session_totals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/session_measures.h"
#include "store/store_fixture.h"
#include "support/temp_dir.h"

namespace vesk::store {
namespace {

using testing_support::exec_or_throw;
using testing_support::open_migrated;

// Every row of the five totals tables as text, each table in key order.
std::vector<std::string> totals_rows(Connection& db) {
  std::vector<std::string> out;
  for (const auto& table : session_measures::kTotalsTables) {
    // quote() shows a NULL key as the word NULL. Without it one NULL key would turn the whole row
    // into NULL, because || gives NULL when either side is NULL.
    std::string columns = "quote(" + std::string(table.keys[0].column) + ")";
    for (std::size_t i = 1; i < table.keys.size(); ++i)
      columns += " || ' ' || quote(" + std::string(table.keys[i].column) + ")";
    columns += " || ' ' || sessions";
    for (const auto& measure : table.measures) columns += " || ' ' || " + std::string(measure.column);
    // The forms are compared as vectors, position by position, so the order must come from the
    // keys and not from how the rows were written.
    std::string order = std::string(table.keys[0].column);
    for (std::size_t i = 1; i < table.keys.size(); ++i) order += ", " + std::string(table.keys[i].column);
    auto stmt = db.prepare("SELECT '" + std::string(table.name) + " ' || " + columns + " FROM " +
                           std::string(table.name) + " ORDER BY " + order);
    EXPECT_TRUE(stmt) << stmt.error().debug();
    // EXPECT_TRUE does not leave the function, and a fatal ASSERT cannot be used in one that
    // returns a value, so a table that fails to prepare is passed over here.
    if (!stmt) continue;
    while (stmt->step().value()) out.push_back(stmt->text(0));
  }
  return out;
}

// Sessions whose figures sit on every edge the totals classify: the kept limit, negative and fractional token
// counts and durations, missing starts and local fields, no project.
void insert_edge_sessions(Connection& db) {
  exec_or_throw(db,
                "INSERT INTO projects (id, name, root_path, planning_path, parsed_blob, last_scanned_at, created_at, "
                "updated_at) VALUES ('p', 'P', '/p', '/p/.planning', '{}', 1, 1, 1), "
                "('q', 'Q', '/q', '/q/.planning', '{}', 1, 1, 1)");
  // The figures sit around 2^40 = 1099511627776. 'claude:at-limit' stays one below it, while
  // 'claude:over' reaches it only as a sum, 1099511627770 + 6, so the limit is tested on the total
  // and not just on a single column.
  exec_or_throw(
      db,
      "INSERT INTO sessions (id, source, source_path, project_id, started_at, duration_ms, tokens_in, tokens_out, "
      "cache_read_tokens, cache_creation_tokens, created_at, updated_at, local_day, local_hour, local_wday) VALUES "
      "('claude:kept', 'claude', '/1', 'p', 1000, 600, 1, 2, 3, 4, 1, 1, '2025-03-09', 3, 0), "
      "('claude:at-limit', 'claude', '/2', 'p', 2000, 1099511627775, 1099511627775, 0, 0, 0, 1, 1, '2025-03-09', 3, "
      "0), "
      "('claude:over', 'claude', '/3', 'p', 3000, 1099511627776, 1099511627770, 6, 0, 0, 1, 1, '2025-03-09', 4, 0), "
      "('codex:negative', 'codex', '/4', 'q', 4000, -5, -3, NULL, 0, 0, 1, 1, '2025-03-10', 5, 1), "
      "('codex:fraction', 'codex', '/5', NULL, 5000, 2.5, 1.5, 2, 0, 0, 1, 1, '2025-03-10', 5, 1), "
      "('codex:unmatched', 'codex', '/6', NULL, 6000, NULL, 7, NULL, 0, 0, 1, 1, '2025-03-10', 23, 6), "
      "('claude:no-start', 'claude', '/7', 'q', NULL, 9, 10, 0, 0, 0, 1, 1, NULL, NULL, NULL), "
      "('claude:no-day', 'claude', '/8', 'q', 8000, 9, 10, 0, 0, 0, 1, 1, NULL, 7, 2), "
      "('codex:odd-hour', 'codex', '/9', 'p', 9000, 1, 1, 0, 0, 0, 1, 1, '2025-03-11', 25, 9)");
}

// The totals the triggers kept, the one-pass rebuild's and the grouped statements' (each inside a savepoint that is
// rolled back), as rows.
struct ThreeForms {
  std::vector<std::string> kept, folded, grouped;
};
// The second rebuild runs over the rows the first one left, so it matches only if it replaces them
// instead of adding to them. ROLLBACK TO undoes both but leaves the savepoint open, which is why
// RELEASE follows.
ThreeForms three_forms(Connection& db) {
  ThreeForms forms;
  forms.kept = totals_rows(db);
  exec_or_throw(db, "SAVEPOINT forms");
  EXPECT_TRUE(session_totals::rebuild(db));
  forms.folded = totals_rows(db);
  exec_or_throw(db, session_measures::rebuild_sql());
  forms.grouped = totals_rows(db);
  exec_or_throw(db, "ROLLBACK TO forms");
  exec_or_throw(db, "RELEASE forms");
  return forms;
}

// The literal rows catch a mistake that all three forms share. For p and claude the kept tokens
// are 1 + 2 + 3 + 4 from the first session plus 1099511627775 from the second, 1099511627785
// together, and the third session is the 1 odd one; the kept durations are 600 + 1099511627775 =
// 1099511628375. The two claude sessions of q have no local day, so they count as sessions but add
// no tokens. Hour 25 and weekday 9 are grouped as they stand.
TEST(SessionTotals, TriggersFoldAndGroupedRebuildCountTheEdgesAlike) {
  testing::TempDir dir;
  Connection db = open_migrated(dir / "cache.db");
  insert_edge_sessions(db);
  const ThreeForms forms = three_forms(db);
  EXPECT_EQ(forms.folded, forms.kept);
  EXPECT_EQ(forms.grouped, forms.kept);
  // What they agree on: 2^40 - 1 is kept, 2^40 is odd, and so are negative and fractional figures.
  EXPECT_EQ(forms.kept, (std::vector<std::string>{
                            "session_source_totals 'claude' 5 0",
                            "session_source_totals 'codex' 4 2",
                            "session_project_totals 'p' 'claude' 3 3 1099511627785 1",
                            "session_project_totals 'p' 'codex' 1 1 1 0",
                            "session_project_totals 'q' 'claude' 2 0 0 0",
                            "session_project_totals 'q' 'codex' 1 1 0 1",
                            "session_day_totals '2025-03-09' 'claude' 3 1099511627785 1 0 0",
                            "session_day_totals '2025-03-10' 'codex' 3 7 2 2 7",
                            "session_day_totals '2025-03-11' 'codex' 1 1 0 0 0",
                            "session_hour_totals 'claude' 3 0 2 0",
                            "session_hour_totals 'claude' 4 0 1 0",
                            "session_hour_totals 'claude' 7 2 1 0",
                            "session_hour_totals 'codex' 5 1 2 1",
                            "session_hour_totals 'codex' 23 6 1 1",
                            "session_hour_totals 'codex' 25 9 1 0",
                            "session_project_day_totals 'p' 'claude' '2025-03-09' 3 1099511627785 1 1099511628375 3 1",
                            "session_project_day_totals 'p' 'codex' '2025-03-11' 1 1 0 1 1 0",
                            "session_project_day_totals 'q' 'codex' '2025-03-10' 1 0 1 0 1 1",
                        }));
}

// A change of any one column the totals read reaches them through the update trigger; the fold agrees afterwards.
TEST(SessionTotals, AChangeOfEachReadColumnKeepsTheTotalsInStep) {
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"source", "'codex'"},
      {"project_id", "'q'"},
      {"started_at", "NULL"},
      {"local_day", "'2025-03-12'"},
      {"local_hour", "11"},
      {"local_wday", "3"},
      {"tokens_in", "1099511627776"},
      {"tokens_out", "40"},
      {"cache_read_tokens", "-1"},
      {"cache_creation_tokens", "5"},
      {"duration_ms", "1099511627776"},
  };
  // A column added to the ones the totals read needs an entry above, or the test stops here.
  ASSERT_EQ(changes.size(), session_measures::read_columns().size());
  for (const auto& [column, value] : changes) {
    SCOPED_TRACE(column);
    // Each change gets its own database, so none builds on the one before. The folder is declared
    // first and therefore outlives the connection.
    testing::TempDir dir;
    Connection db = open_migrated(dir / "cache.db");
    insert_edge_sessions(db);
    const auto before = totals_rows(db);
    exec_or_throw(db, "UPDATE sessions SET " + column + " = " + value + " WHERE id = 'claude:kept'");
    const ThreeForms forms = three_forms(db);
    // Rules out a value that moves no total, with which the comparisons below would prove nothing.
    // Raising tokens_out from 2 to 40, for instance, adds 38 to the kept tokens.
    EXPECT_NE(forms.kept, before);
    EXPECT_EQ(forms.folded, forms.kept);
    EXPECT_EQ(forms.grouped, forms.kept);
  }
}

// The bulk form: triggers off for the change, the totals rebuilt and the triggers back afterwards.
TEST(SessionTotals, SuspendAndResumeRebuildTheTotalsAndRestoreTheTriggers) {
  testing::TempDir dir;
  Connection db = open_migrated(dir / "cache.db");
  insert_edge_sessions(db);
  const auto generation = testing_support::query_int(db, "SELECT generation FROM session_changes");
  exec_or_throw(db, "BEGIN");
  // The returned list is what resume() needs to put the triggers back, so it must be held until
  // then. The transaction keeps other connections from seeing the database without them.
  auto triggers = session_totals::suspend(db);
  ASSERT_TRUE(triggers) << triggers.error().debug();
  EXPECT_EQ(triggers->size(), 6u);
  EXPECT_EQ(testing_support::query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
  exec_or_throw(db, "UPDATE sessions SET project_id = NULL");
  ASSERT_TRUE(session_totals::resume(db, *triggers));
  exec_or_throw(db, "COMMIT");
  EXPECT_EQ(testing_support::query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 6);
  // The whole bulk change moves the generation by one, although it updates nine sessions.
  EXPECT_EQ(testing_support::query_int(db, "SELECT generation FROM session_changes"), generation + 1);
  // No session has a project any more, so the project totals are empty and all five claude and
  // four codex sessions count as unmatched.
  EXPECT_EQ(testing_support::query_int(db, "SELECT COUNT(*) FROM session_project_totals"), 0);
  EXPECT_EQ(testing_support::query_text(db, "SELECT group_concat(unmatched_sessions) FROM session_source_totals"),
            "5,4");
  const ThreeForms forms = three_forms(db);
  EXPECT_EQ(forms.folded, forms.kept);
  EXPECT_EQ(forms.grouped, forms.kept);
}

}  // namespace
}  // namespace vesk::store
