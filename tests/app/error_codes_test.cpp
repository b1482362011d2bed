// The failures our own code tells apart carry their code, on real cache files: callers branch on the code, while
// the page still receives the same kind and text as before.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/bootstrap.h"
#include "commands/projects.h"
#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "queries/session_sort.h"
#include "store/connection.h"
#include "store/daily_activity.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "store/session_source.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using app::testing_support::run_sync;

// The error of a call expected to fail; a success is reported and becomes an error no row expects.
template <class T>
AppError error_of(const Result<T>& result) {
  // The failure is recorded without ending the test, so the rows after this one still run.
  EXPECT_FALSE(result) << "the call succeeded";
  // Every row expects Kind::Store, so an Io error from a call that succeeded also fails that row's
  // check of the kind.
  return result ? AppError::io("the call succeeded") : result.error();
}

// Gives the caller a connection of its own, closed at the end of the caller's scope. Opening has
// to succeed even for the file that is not a database: SQLite reads the header only when the file
// is first used, so that row's error comes from the migration.
store::Connection open_cache(const std::filesystem::path& path) {
  auto db = store::Connection::open(path);
  EXPECT_TRUE(db) << db.error().debug();
  return std::move(*db);
}

TEST(ErrorCodes, TheFailuresCallersTellApartCarryTheirCode) {
  // The order matters when the test ends: the pool declared further down goes first, then the
  // runtime it was created with, and the folder that holds their files last.
  testing::TempDir dir;
  Runtime runtime{1, 2};
  const auto newer = dir / "newer.db";
  {
    auto db = open_cache(newer);
    // One above the latest is the smallest version that counts as too new. No table is created, so
    // the refusal rests on the number alone.
    ASSERT_TRUE(db.exec("PRAGMA user_version = " + std::to_string(store::kLatestSchemaVersion + 1)));
  }
  const auto current = dir / "current.db";
  {
    auto db = open_cache(current);
    // The rows below that use this file need its tables: the settings row must fail on a
    // constraint, not on a missing table.
    ASSERT_TRUE(store::migrate_to_latest(db));
  }
  auto pool = store::Pool::create(current, runtime);

  struct Case {
    const char* name;
    // Runs only when the loop reaches the row, so connections are opened and closed one row at a
    // time.
    std::function<AppError()> failure;
    AppError::Kind kind;
    AppError::Code code;
    // Only the start is compared, because SQLite adds details of its own, such as the constraint's
    // text after "CHECK constraint failed".
    std::string message_start;
    // Stays 0 for the rows that leave it out, which makes the loop check that they carry no system
    // error number.
    int os_error = 0;
  };
  const Case cases[] = {
      {"a cache written by a newer build",
       [&] {
         auto db = open_cache(newer);
         return error_of(store::migrate_to_latest(db));
       },
       AppError::Kind::Store, AppError::Code::SchemaTooNew,
       "Attempt to migrate a database with a migration number that is too high: database version " +
           std::to_string(store::kLatestSchemaVersion + 1)},
      {"an unknown project asked for by the page",
       [&] { return error_of(run_sync(runtime, commands::projects::get_project(*pool, "nope-00000000"))); },
       AppError::Kind::Store, AppError::Code::NotFound, "project not found"},
      {"the milestones of an unknown project",
       [&] {
         // The same unknown id as in the row above, but straight through a query on a connection
         // instead of a command on the pool; both ways must give the same code and text.
         auto db = open_cache(current);
         return error_of(queries::project_detail::load_project_milestones(db, "nope-00000000"));
       },
       AppError::Kind::Store, AppError::Code::NotFound, "project not found"},
      {"an unknown session source", [] { return error_of(store::parse_session_source("gemini")); },
       AppError::Kind::Store, AppError::Code::InvalidArgument, "unknown session source: gemini"},
      {"a date key with month 13", [] { return error_of(store::daily_activity::parse_date_key("2024-13-01")); },
       AppError::Kind::Store, AppError::Code::InvalidArgument, "month was not in range"},
      {"a date key with a letter", [] { return error_of(store::daily_activity::parse_date_key("2024-1x-01")); },
       AppError::Kind::Store, AppError::Code::InvalidArgument, "invalid digit found in string"},
      {"an unknown chart range", [] { return error_of(queries::project_charts::range_offset_ms("1y")); },
       AppError::Kind::Store, AppError::Code::InvalidArgument, "invalid chart range"},
      {"an unknown sort direction", [] { return error_of(queries::resolve_sort_direction("up")); },
       AppError::Kind::Store, AppError::Code::InvalidArgument, "invalid session sort direction"},
      {"an unknown project session sort",
       [&] {
         auto db = open_cache(current);
         // No project "p" is stored either, so the row also shows that the bad sort is what gets
         // reported, not the missing project.
         return error_of(queries::project_detail::list_project_sessions_page(db, "p", "colour", std::nullopt,
                                                                             std::nullopt, std::nullopt));
       },
       AppError::Kind::Store, AppError::Code::InvalidArgument, "invalid session sort"},
      {"a cache that is not a database",
       [&] {
         const auto garbage = dir / "garbage.db";
         // The file has content but not SQLite's header. An empty file would not do, since SQLite
         // takes one for a new database.
         testing::write_file(garbage, std::string(8192, 'x'));
         auto db = open_cache(garbage);
         return error_of(store::migrate_to_latest(db));
       },
       AppError::Kind::Store, AppError::Code::Unreadable, "file is not a database"},
      {"another failure of SQLite's (a constraint)",
       [&] {
         // A broken constraint has no code of its own: it stays Unspecified, while the kind and
         // SQLite's text still come through.
         auto db = open_cache(current);
         return error_of(
             db.exec("INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, created_at, updated_at) "
                     "VALUES (2, '[]', '[]', 0, 0)"));
       },
       AppError::Kind::Store, AppError::Code::Unspecified, "CHECK constraint failed"},
      {"a write SQLite refuses on a read-only cache: the operating system's refusal",
       [&] {
         auto db = open_cache(current);
         // query_only holds for this connection alone and leaves the file's permissions as they
         // are, so the refusal comes from SQLite even when the tests run as root. The error still
         // has to carry EACCES, as a refused system call would.
         return error_of(db.exec("PRAGMA query_only = 1; UPDATE settings SET updated_at = 1"));
       },
       AppError::Kind::Store, AppError::Code::Os, "attempt to write a readonly database", EACCES},
  };
  for (const auto& c : cases) {
    const AppError error = c.failure();
    EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.debug();
    EXPECT_EQ(error.kind(), c.kind) << c.name;
    EXPECT_EQ(error.os_error(), c.os_error) << c.name;
    EXPECT_TRUE(error.message().starts_with(c.message_start)) << c.name << ": " << error.debug();
    // Has to be true for the SchemaTooNew row and false for the others, so a predicate that took
    // any store error for a newer schema would fail here.
    EXPECT_EQ(bootstrap::is_newer_schema_error(error), c.code == AppError::Code::SchemaTooNew) << c.name;
  }
}

}  // namespace
}  // namespace vesk
