/*
 * Checks that the schema migrations bring a database of each earlier version to the current one
 * without losing session or settings rows, and that a refused or failed run leaves the stored data
 * as it was. Several tests build an old database by running the first k migration texts, insert
 * rows, call migrate_to_latest and query the result; others go through a connection pool. The
 * finished schema is compared with literal lists of tables, columns, indexes and triggers, so a
 * schema change has to be entered there too. One test lets two connections compete for the same
 * file.
 */
#include "store/migrations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "store/local_time.h"
#include "store/store_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vesk::store {
namespace {

using testing_support::exec_or_throw;
using testing_support::open_configured;
using testing_support::query_int;
using testing_support::query_text;

std::vector<std::string> column_names(Connection& db, const std::string& table) {
  auto stmt = db.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(stmt);
  stmt->bind(1, table);
  std::vector<std::string> out;
  while (stmt->step().value()) out.push_back(stmt->text(0));
  return out;
}

std::vector<std::string> names_of(Connection& db, std::string_view type) {
  // Names with SQLite's own prefix, such as automatic indexes, are left out. The default collation
  // sorts by bytes, as std::string does, so the result can be compared with the keys of a std::map
  // without sorting again.
  auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
  EXPECT_TRUE(stmt);
  stmt->bind(1, type);
  std::vector<std::string> out;
  while (stmt->step().value()) out.push_back(stmt->text(0));
  return out;
}

// The schema after migration 12: every table with its columns in order.
const std::map<std::string, std::vector<std::string>>& expected_tables() {
  // Order inside each list matters. ALTER TABLE ADD COLUMN appends, so a column that a later
  // migration adds stands at the end, as completed_at does in phase_plans, even after updated_at.
  // The table names need no order here, because the map sorts them.
  static const std::map<std::string, std::vector<std::string>> tables = {
      {"settings",
       {"id", "scan_roots_json", "hidden_project_ids_json", "autostart_enabled", "tray_bar_max_projects",
        "tray_bar_sort", "created_at", "updated_at", "global_sessions_default_range", "tray_hidden_project_ids_json"}},
      {"projects",
       {"id", "name", "root_path", "planning_path", "current_milestone_name", "current_milestone_index",
        "current_phase_number", "current_phase_name", "milestone_progress_pct", "next_command", "parsed_blob",
        "parse_error", "last_activity_at", "last_scanned_at", "created_at", "updated_at"}},
      {"phase_plans",
       {"project_id", "phase_number", "phase_name", "plan_number", "plan_path", "checklist_json", "updated_at",
        "completed_at"}},
      {"scan_log",
       {"id", "project_id", "root_path", "planning_path", "file_path", "status", "message", "errors_json",
        "created_at"}},
      {"sessions",
       {"id",
        "source",
        "source_path",
        "source_session_id",
        "project_id",
        "cwd",
        "started_at",
        "ended_at",
        "duration_ms",
        "message_count",
        "tokens_in",
        "tokens_out",
        "model",
        "attribution_method",
        "index_error",
        "created_at",
        "updated_at",
        "cache_read_tokens",
        "cache_creation_tokens",
        "local_day",
        "local_hour",
        "local_wday"}},
      {"session_index_state",
       {"source_path", "source", "file_size", "file_mtime", "last_parsed_byte_offset", "live_partial", "last_error",
        "updated_at", "file_device", "file_inode", "file_change_ns", "offset_hash"}},
      {"plan_items", {"project_id", "plan_path", "ord", "text", "checked", "line_no"}},
      {"daily_activity", {"date", "session_count", "token_total", "top_project_id", "updated_at"}},
      {"local_time_zone", {"id", "zone", "updated_at"}},
      {"session_source_totals", {"source", "sessions", "unmatched_sessions"}},
      {"session_project_totals", {"project_id", "source", "sessions", "dated_sessions", "dated_tokens", "odd_tokens"}},
      {"session_day_totals",
       {"local_day", "source", "sessions", "tokens", "odd_tokens", "unmatched_sessions", "unmatched_tokens"}},
      {"session_hour_totals", {"source", "local_hour", "local_wday", "sessions", "unmatched_sessions"}},
      {"session_project_day_totals",
       {"project_id", "source", "local_day", "sessions", "tokens", "odd_tokens", "duration_sum", "duration_count",
        "odd_durations"}},
      {"session_changes", {"id", "generation"}},
      {"session_index_totals",
       {"source_path", "byte_offset", "id", "source_session_id", "cwd", "started_at", "ended_at", "message_count",
        "tokens_in", "tokens_out", "tokens_in_is_total", "tokens_out_is_total", "model", "index_error"}},
  };
  return tables;
}

// Uses EXPECT and not ASSERT, so one run can report several differences. The version, index and
// trigger lists are literals: a new migration needs its effects added here and in expected_tables.
void expect_latest_schema(Connection& db) {
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 12);
  std::vector<std::string> table_names;
  for (const auto& [name, columns] : expected_tables()) {
    table_names.push_back(name);
    EXPECT_EQ(column_names(db, name), columns) << name;
  }
  EXPECT_EQ(names_of(db, "table"), table_names);
  EXPECT_EQ(names_of(db, "index"),
            (std::vector<std::string>{"idx_phase_plans_project_id", "idx_scan_log_project_id_created_at",
                                      "idx_scan_log_root_path_created_at", "idx_sessions_project_cover",
                                      "idx_sessions_project_recent", "idx_sessions_project_token_total",
                                      "idx_sessions_recent", "idx_sessions_started_cover", "idx_sessions_token_total",
                                      "idx_sessions_unmatched_started"}));
  EXPECT_EQ(names_of(db, "trigger"),
            (std::vector<std::string>{"sessions_changes_delete", "sessions_changes_insert", "sessions_changes_update",
                                      "sessions_totals_delete", "sessions_totals_insert", "sessions_totals_update"}));
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM session_changes"), 1);
  // The generated total is hidden from table_info; it is in table_xinfo.
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM pragma_table_xinfo('sessions') WHERE name = 'token_total'"), 1);
}

// A database at version k, made the way an older program made it: the first k migration texts.
Connection database_at_version(const std::filesystem::path& path, int k) {
  Connection db = open_configured(path);
  // kMigrations[i] leads from version i to i + 1, so for k = 3 the texts at 0, 1 and 2 run, and
  // for k = 0 the database stays empty.
  for (int i = 0; i < k; ++i) exec_or_throw(db, kMigrations[static_cast<std::size_t>(i)]);
  // The loop runs the texts directly, outside migrate_to_latest, so the version it will start from
  // has to be recorded by hand.
  exec_or_throw(db, "PRAGMA user_version = " + std::to_string(k));
  return db;
}

TEST(Migrations, NewFileThroughThePoolGetsTheWholeSchemaAndWriteAheadLog) {
  testing::TempDir dir;
  Runtime runtime;
  auto pool = Pool::create(dir / "cache.db", runtime);
  ASSERT_TRUE(testing_support::run_sync(runtime, run_migrations(*pool)));

  // The -wal and -shm files are there while a connection has the database open in WAL mode; the
  // last one to close normally removes them, so the check comes while the pool is alive.
  EXPECT_TRUE(std::filesystem::exists(dir / "cache.db-wal"));
  EXPECT_TRUE(std::filesystem::exists(dir / "cache.db-shm"));
  EXPECT_EQ(testing_support::run_sync(runtime, read_journal_mode(*pool)).value(), "wal");
  EXPECT_EQ(testing_support::run_sync(runtime, read_user_version(*pool)).value(), 12u);

  // journal_mode is stored in the file, but synchronous, foreign_keys and busy_timeout belong to a
  // connection, so they are read on one the pool hands out. synchronous 1 is NORMAL, and the busy
  // timeout is in milliseconds.
  auto checked = pool->with_connection([](Connection& db) -> Result<void> {
    expect_latest_schema(db);
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_text(db, "PRAGMA synchronous"), "1");
    EXPECT_EQ(query_text(db, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(query_text(db, "PRAGMA busy_timeout"), "5000");
    return {};
  });
  EXPECT_TRUE(checked);
  // A second run on a current file changes nothing.
  EXPECT_TRUE(testing_support::run_sync(runtime, run_migrations(*pool)));
}

TEST(Migrations, EachEarlierVersionIsBroughtToTheLatestKeepingItsRows) {
  for (int k = 0; k < kLatestSchemaVersion; ++k) {
    SCOPED_TRACE("from version " + std::to_string(k));
    testing::TempDir dir;
    Connection db = database_at_version(dir / "cache.db", k);
    // Version 0 has no settings table. From version 1 on, the insert names just columns that
    // migration 1 already made, so the same statement fits each k.
    if (k >= 1) {
      exec_or_throw(db,
                    "INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, created_at, updated_at) "
                    "VALUES (1, '[\"~/Work\"]', '[]', 10, 20)");
    }
    ASSERT_TRUE(migrate_to_latest(db));
    expect_latest_schema(db);
    if (k >= 1) {
      EXPECT_EQ(query_text(db, "SELECT scan_roots_json FROM settings"), "[\"~/Work\"]");
      EXPECT_EQ(query_text(db, "SELECT global_sessions_default_range FROM settings"), "7d");
      EXPECT_EQ(query_text(db, "SELECT tray_hidden_project_ids_json FROM settings"), "[]");
    }
  }
}

// Sessions a build-7 program wrote: they keep their rows, gain the token total at once and their local calendar
// fields at the first zone check, in the zone of that run.
TEST(Migrations, SessionsOfVersionSevenGainTheirTotalsAndLocalFields) {
  testing::ScopedTimeZone zone("America/New_York");
  testing::TempDir dir;
  Connection db = database_at_version(dir / "cache.db", 7);
  exec_or_throw(
      db,
      "INSERT INTO sessions (id, source, source_path, started_at, tokens_in, tokens_out, cache_read_tokens, "
      "cache_creation_tokens, created_at, updated_at) VALUES "
      "('claude:a', 'claude', '/a', 1741503600000, 1, 20, 300, 4000, 1, 1), "  // 07:00 UTC: 03:00 EDT, just changed
      "('claude:b', 'claude', '/b', NULL, NULL, 5, 0, 0, 1, 1), "
      "('codex:c', 'codex', '/c', 400000000000000000, 7, NULL, 0, 0, 1, 1)");
  ASSERT_TRUE(migrate_to_latest(db));
  // claude:a adds up to 1 + 20 + 300 + 4000 = 4321; in the other two rows the null count adds 0,
  // which leaves 5 and 7.
  EXPECT_EQ(query_text(db, "SELECT group_concat(token_total, ',') FROM (SELECT token_total FROM sessions ORDER BY id)"),
            "4321,5,7");
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sessions WHERE local_day IS NOT NULL"), 0);

  // Returns true when it recomputed the fields. The first call after the migration counts as a
  // change of zone; the repeat below finds the same zone and returns false.
  EXPECT_TRUE(local_time::refresh_if_zone_changed(db, 100).value());
  EXPECT_EQ(query_text(db,
                       "SELECT local_day || ' ' || local_hour || ' ' || local_wday FROM sessions WHERE id = "
                       "'claude:a'"),
            "2025-03-09 3 0");
  // claude:b has no start and codex:c starts far past the year 9999, so neither has a local date;
  // the three fields are null together.
  EXPECT_EQ(query_int(db,
                      "SELECT COUNT(*) FROM sessions WHERE local_day IS NULL AND local_hour IS NULL AND "
                      "local_wday IS NULL AND id IN ('claude:b', 'codex:c')"),
            2);
  EXPECT_NE(query_text(db, "SELECT zone FROM local_time_zone").find("America/New_York"), std::string::npos);
  EXPECT_FALSE(local_time::refresh_if_zone_changed(db, 101).value());

  // The same instant, 07:00 UTC, is 08:00 in Berlin, where summer time has not begun on that date,
  // and still Sunday, weekday 0.
  zone.set("Europe/Berlin");
  EXPECT_TRUE(local_time::refresh_if_zone_changed(db, 102).value());
  EXPECT_EQ(query_text(db,
                       "SELECT local_day || ' ' || local_hour || ' ' || local_wday FROM sessions WHERE id = "
                       "'claude:a'"),
            "2025-03-09 8 0");
}

// Sessions a build-8 program wrote (local fields stored, no totals): the totals are filled by the migration itself,
// exactly as a rebuild fills them, and the triggers keep them in step from then on.
TEST(Migrations, SessionsOfVersionEightGainFilledTotals) {
  testing::TempDir dir;
  Connection db = database_at_version(dir / "cache.db", 8);
  exec_or_throw(db,
                "INSERT INTO projects (id, name, root_path, planning_path, parsed_blob, last_scanned_at, created_at, "
                "updated_at) VALUES ('p', 'P', '/p', '/p/.planning', '{}', 1, 1, 1)");
  // The four rows cover the cases the totals keep apart: a matched session, one with neither
  // project nor start, a dated one without a project, and one whose token total is negative (-3).
  exec_or_throw(
      db,
      "INSERT INTO sessions (id, source, source_path, project_id, started_at, duration_ms, tokens_in, tokens_out, "
      "cache_read_tokens, cache_creation_tokens, created_at, updated_at, local_day, local_hour, local_wday) VALUES "
      "('claude:a', 'claude', '/a', 'p', 1741503600000, 600, 1, 20, 300, 4000, 1, 1, '2025-03-09', 3, 0), "
      "('claude:b', 'claude', '/b', NULL, NULL, NULL, NULL, 5, 0, 0, 1, 1, NULL, NULL, NULL), "
      "('codex:c', 'codex', '/c', NULL, 1741503600000, NULL, 7, NULL, 0, 0, 1, 1, '2025-03-09', 3, 0), "
      "('codex:d', 'codex', '/d', 'p', 1741590000000, 5, -3, NULL, 0, 0, 1, 1, '2025-03-10', 3, 1)");
  ASSERT_TRUE(migrate_to_latest(db));
  auto rows = [&](const std::string& sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt);
    std::vector<std::string> out;
    while (stmt->step().value()) out.push_back(stmt->text(0));
    return out;
  };
  // claude:b counts here although it has no start, because these totals need no date. It is absent
  // from the day and hour totals below.
  EXPECT_EQ(rows("SELECT source || ' ' || sessions || ' ' || unmatched_sessions FROM session_source_totals "
                 "ORDER BY 1"),
            (std::vector<std::string>{"claude 2 1", "codex 2 1"}));
  // The total of -3 from codex:d is not added to dated_tokens; the sum stays at 0 and odd_tokens
  // goes to 1.
  EXPECT_EQ(rows("SELECT project_id || ' ' || source || ' ' || sessions || ' ' || dated_sessions || ' ' || "
                 "dated_tokens || ' ' || odd_tokens "
                 "FROM session_project_totals ORDER BY 1"),
            (std::vector<std::string>{"p claude 1 1 4321 0", "p codex 1 1 0 1"}));
  // The codex row of 9 March is codex:c alone, which has no project, so its 7 tokens appear both
  // in tokens and in unmatched_tokens.
  EXPECT_EQ(rows("SELECT local_day || ' ' || source || ' ' || sessions || ' ' || tokens || ' ' || odd_tokens || ' ' || "
                 "unmatched_sessions || ' ' || "
                 "unmatched_tokens FROM session_day_totals ORDER BY 1"),
            (std::vector<std::string>{"2025-03-09 claude 1 4321 0 0 0", "2025-03-09 codex 1 7 0 1 7",
                                      "2025-03-10 codex 1 0 1 0 0"}));
  EXPECT_EQ(
      rows("SELECT source || ' ' || local_hour || ' ' || local_wday || ' ' || sessions || ' ' || unmatched_sessions "
           "FROM session_hour_totals ORDER BY 1"),
      (std::vector<std::string>{"claude 3 0 1 0", "codex 3 0 1 1", "codex 3 1 1 0"}));
  EXPECT_EQ(rows("SELECT project_id || ' ' || source || ' ' || local_day || ' ' || sessions || ' ' || tokens || ' ' || "
                 "odd_tokens || ' ' || duration_sum || ' ' || "
                 "duration_count || ' ' || odd_durations FROM session_project_day_totals ORDER BY 1"),
            (std::vector<std::string>{"p claude 2025-03-09 1 4321 0 600 1 0", "p codex 2025-03-10 1 0 1 5 1 0"}));
  // Runs the delete trigger. claude:a was the one session behind its project-day row, so that row
  // must go rather than stay with a count of 0, while the claude source total falls from 2 to 1.
  exec_or_throw(db, "DELETE FROM sessions WHERE id = 'claude:a'");
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM session_project_day_totals WHERE source = 'claude'"), 0);
  EXPECT_EQ(query_int(db, "SELECT sessions FROM session_source_totals WHERE source = 'claude'"), 1);
}

// Resume points a build-11 program stored: they keep their offsets with an unknown file identity (all four columns
// null), except those of logs whose session (its row, or the totals kept for a log without a row) holds a start or
// end no date can show: those lose their resume point and totals, so the next run reads the log from byte 0. The
// session rows themselves stay until then.
TEST(Migrations, ResumePointsOfVersionElevenGainAnUnknownIdentityAndImpossibleTimesAreReadAgain) {
  testing::TempDir dir;
  Connection db = database_at_version(dir / "cache.db", 11);
  struct Log {
    std::string path;
    std::string started, ended;  // SQL values
    bool row;                    // a sessions row (else only the totals hold the session)
    bool kept;
  };
  // A start or end is accepted from 946684800000, the first millisecond of 2000 in UTC, to
  // 253402300799999, the last of 9999, both included; null is accepted too. /bounds sits on both
  // limits, while /just-before-2000 and /end-past-9999 are one millisecond beyond. One bad value
  // of the pair is enough to reject the log.
  const Log logs[] = {
      {"/ordinary", "1735689600000", "1735689700000", true, true},
      {"/bounds", "946684800000", "253402300799999", true, true},
      {"/no-times", "NULL", "NULL", true, true},
      {"/far-future", "9000000000000000", "9000000000000000", true, false},
      {"/epoch", "0", "1735689600000", true, false},
      {"/just-before-2000", "946684799999", "1735689600000", true, false},
      {"/end-past-9999", "1735689600000", "253402300800000", true, false},
      {"/negative", "-5", "NULL", true, false},
      {"/no-row-far-future", "9000000000000000", "9000000000000001", false, false},
      {"/no-row-ordinary", "1735689600000", "1735689600001", false, true},
  };
  int n = 0;
  for (const auto& log : logs) {
    const std::string id = "'claude:s" + std::to_string(n++) + "'";
    if (log.row) {
      exec_or_throw(db,
                    "INSERT INTO sessions (id, source, source_path, started_at, ended_at, message_count, "
                    "created_at, updated_at) VALUES (" +
                        id + ", 'claude', '" + log.path + "', " + log.started + ", " + log.ended + ", 3, 1, 1)");
    }
    // Each log gets a resume point and totals, with or without a session row, so in the two
    // /no-row cases the totals are the one place where the migration can find the times.
    exec_or_throw(db,
                  "INSERT INTO session_index_state (source_path, source, file_size, last_parsed_byte_offset, "
                  "updated_at) VALUES ('" +
                      log.path + "', 'claude', 100, 100, 1)");
    exec_or_throw(db,
                  "INSERT INTO session_index_totals (source_path, byte_offset, id, started_at, ended_at, "
                  "message_count, tokens_in_is_total, tokens_out_is_total) VALUES ('" +
                      log.path + "', 100, " + id + ", " + log.started + ", " + log.ended + ", 3, 0, 0)");
  }
  ASSERT_TRUE(migrate_to_latest(db));
  expect_latest_schema(db);
  for (const auto& log : logs) {
    SCOPED_TRACE(log.path);
    const std::string where = " WHERE source_path = '" + log.path + "'";
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM session_index_state" + where), log.kept ? 1 : 0);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM session_index_totals" + where), log.kept ? 1 : 0);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sessions" + where), log.row ? 1 : 0);
  }
  EXPECT_EQ(query_int(db,
                      "SELECT COUNT(*) FROM session_index_state WHERE file_device IS NULL AND file_inode IS NULL "
                      "AND file_change_ns IS NULL AND offset_hash IS NULL AND last_parsed_byte_offset = 100"),
            4);
}

TEST(Migrations, AFailingMigrationRollsBackEveryPendingOne) {
  testing::TempDir dir;
  Connection db = database_at_version(dir / "cache.db", 3);
  // A column migration 4 is about to add: its ALTER fails.
  exec_or_throw(db, "ALTER TABLE phase_plans ADD COLUMN completed_at INTEGER");

  auto migrated = migrate_to_latest(db);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().kind(), AppError::Kind::Store);
  // SQLite's message comes through unchanged, and the version must still be 3: a version raised
  // without its changes would make later runs skip them.
  EXPECT_EQ(migrated.error().message(), "duplicate column name: completed_at");
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 3);
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('plan_items', 'daily_activity')"), 0);
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'cache_read_tokens'"), 0);
}

TEST(Migrations, ANewerSchemaIsRefusedAndLeftUntouched) {
  testing::TempDir dir;
  const auto path = dir / "cache.db";
  {
    Connection db = testing_support::open_migrated(path);
    exec_or_throw(db, "INSERT INTO scan_log (status, created_at) VALUES ('x', 1)");
    exec_or_throw(db, "PRAGMA user_version = " + std::to_string(kLatestSchemaVersion + 1));
  }  // closing checkpoints the log into the file
  // Read after the block has closed the connection, so the bytes include the inserted row and can
  // be compared with the file after the refusal.
  const std::string before = testing::read_file(path);

  Runtime runtime;
  {
    // The pool has its own scope so that it is closed before the file is read again; anything
    // written on closing would show up in the comparison.
    auto pool = Pool::create(path, runtime);
    auto migrated = testing_support::run_sync(runtime, run_migrations(*pool));
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error().kind(), AppError::Kind::Store);
    EXPECT_NE(migrated.error().display().find("Attempt to migrate a database with a migration number that is too high"),
              std::string::npos)
        << migrated.error().display();
    EXPECT_NE(migrated.error().display().find(kSchemaTooNewText), std::string::npos);
    EXPECT_EQ(migrated.error().code(), AppError::Code::SchemaTooNew);
  }
  EXPECT_EQ(testing::read_file(path), before);
}

// Two starts on one new cache file, each migrating through its own connection: the second reads the version (0)
// and asks for the write lock while the first holds it and migrates; once the first commits, the second must find
// nothing left to do rather than run the migrations again. The overlap is exact: the first holds the lock from
// before the second asks until the second's busy handler has run (it waits), and only then migrates and commits.
TEST(Migrations, TwoConnectionsMigratingOneFileBothSucceed) {
  testing::TempDir dir;
  const auto path = dir / "cache.db";
  Connection first = open_configured(path);
  Connection second = open_configured(path);
  std::mutex mutex;
  std::condition_variable cv;
  bool second_waits = false;
  // A lambda passed as a C callback cannot capture, so the handler gets its state through this
  // struct. It must live as long as `second` can call the handler, which here means until the
  // thread has been joined.
  struct Waiting {
    std::mutex* mutex;
    std::condition_variable* cv;
    bool* flag;
  } waiting{&mutex, &cv, &second_waits};
  // In place of the busy timeout: reports the wait, then retries every millisecond.
  sqlite3_busy_handler(
      second.raw(),
      [](void* arg, int tries) -> int {
        // `tries` counts the earlier calls for the same lock. Returning 1 makes SQLite try again
        // and 0 makes it give up with a busy error, here after 60,000 waits of about a
        // millisecond, roughly a minute, so a stuck test ends by itself.
        auto* w = static_cast<Waiting*>(arg);
        {
          // The flag is set under the mutex that the main thread holds while testing it, so the
          // wake-up cannot be missed.
          std::lock_guard lock(*w->mutex);
          *w->flag = true;
        }
        w->cv->notify_all();
        sqlite3_sleep(1);
        return tries < 60'000 ? 1 : 0;
      },
      &waiting);

  // Takes the write lock at once, before the thread starts; a plain BEGIN would take it at the
  // first write, and `second` could get there first.
  exec_or_throw(first, "BEGIN IMMEDIATE");
  Result<void> second_migrated = fail(AppError::store("not run"));
  // Declared last, so if an assertion returns early the jthread is joined before the objects it
  // uses are destroyed.
  std::jthread start([&] { second_migrated = migrate_to_latest(second); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return second_waits; }));
  }
  // Runs inside the transaction opened above and leaves it open, so the lock is held until the
  // COMMIT; that is the point at which `second` can go on.
  ASSERT_TRUE(migrate_to_latest(first));
  exec_or_throw(first, "COMMIT");
  // The thread writes second_migrated without a lock, so it may be read after the join and not
  // before.
  start.join();

  ASSERT_TRUE(second_migrated) << second_migrated.error().debug();
  EXPECT_EQ(query_int(second, "PRAGMA user_version"), kLatestSchemaVersion);
  EXPECT_EQ(query_int(second, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'session_changes'"), 1);
  // Having found nothing left to do, `second` must still end its transaction, or it would keep the
  // write lock.
  EXPECT_FALSE(second.in_transaction());
}

TEST(Migrations, AFileThatIsNotSqliteIsAStoreErrorAndLeftUntouched) {
  testing::TempDir dir;
  const auto path = dir / "cache.db";
  // This is 8192 bytes without SQLite's header. SQLite reads the file at the first access and not
  // when opening it, so the error is expected from run_migrations and not from Pool::create.
  const std::string garbage(8192, 'x');
  testing::write_file(path, garbage);

  Runtime runtime;
  {
    auto pool = Pool::create(path, runtime);
    auto migrated = testing_support::run_sync(runtime, run_migrations(*pool));
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error().kind(), AppError::Kind::Store);
    EXPECT_NE(migrated.error().message().find("file is not a database"), std::string::npos)
        << migrated.error().message();
  }
  EXPECT_EQ(testing::read_file(path), garbage);
}

TEST(Schema, ConstraintsAndForeignKeysHold) {
  testing::TempDir dir;
  Connection db = testing_support::open_migrated(dir / "cache.db");
  EXPECT_FALSE(
      db.exec("INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, created_at, updated_at) "
              "VALUES (2, '[]', '[]', 1, 1)"));
  // The same insert succeeds further down once the project and its plan exist, so what stops it
  // here is the missing parent row.
  EXPECT_FALSE(db.exec("INSERT INTO plan_items VALUES ('p', 'plan.md', 0, 'x', 0, 1)"));

  exec_or_throw(db,
                "INSERT INTO projects (id, name, root_path, planning_path, parsed_blob, last_scanned_at, "
                "created_at, updated_at) VALUES ('p', 'P', '/r', '/r/.planning', '{}', 1, 1, 1)");
  exec_or_throw(db,
                "INSERT INTO phase_plans (project_id, phase_number, plan_path, checklist_json, updated_at) "
                "VALUES ('p', '1', 'plan.md', '[]', 1)");
  exec_or_throw(db, "INSERT INTO plan_items VALUES ('p', 'plan.md', 0, 'x', 0, 1)");
  exec_or_throw(db, "INSERT INTO scan_log (project_id, status, created_at) VALUES ('p', 'parseError', 1)");
  exec_or_throw(db,
                "INSERT INTO sessions (id, source, source_path, project_id, created_at, updated_at) "
                "VALUES ('claude:1', 'claude', '/s.jsonl', 'p', 1, 1)");
  exec_or_throw(db, "INSERT INTO daily_activity (date, top_project_id, updated_at) VALUES ('2025-03-07', 'p', 1)");
  // Plans and plan items belong to the project and are deleted with it; scan log, sessions and
  // daily activity outlive it and lose just the reference. query_text gives a null as the text
  // "NULL".
  exec_or_throw(db, "DELETE FROM projects");
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM phase_plans"), 0);
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM plan_items"), 0);
  EXPECT_EQ(query_text(db, "SELECT project_id FROM scan_log"), "NULL");
  EXPECT_EQ(query_text(db, "SELECT project_id FROM sessions"), "NULL");
  EXPECT_EQ(query_text(db, "SELECT top_project_id FROM daily_activity"), "NULL");
}

}  // namespace
}  // namespace vesk::store
