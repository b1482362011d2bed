/*
 * Takes settings through the database: a save checks and normalises an input and writes it to the
 * single settings row, and a load maps that row back to AppSettings. The fixture tests share one
 * setup, a migrated cache in a temporary folder, and run loads and saves to their end on its
 * runtime; tests that need links, an older schema or the bare row functions open their own
 * database. Loading is milder than saving about where a root lies, but it fails on broken JSON or
 * an unknown sort. The first load creates the row, so a test that edits columns must load or save
 * before that.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_reader.h"
#include "settings/input.h"
#include "store/settings_repo.h"
#include "store/store_fixture.h"
#include "support/temp_dir.h"

namespace vesk::settings {
namespace {

using store::Connection;
using store::settings_repo::SettingsRow;
using store::testing_support::exec_or_throw;
using store::testing_support::query_int;
using store::testing_support::query_text;
using store::testing_support::run_sync;

// The tests don't create this folder. A root that doesn't exist is judged by its text, so saves
// under it can still pass.
const std::filesystem::path kHome = "/home/ada";

// Gets the expected message from the reader itself, so the table below can check that it passes
// through unchanged without fixing its wording. `text` must be one the reader refuses, because the
// error is read even after a failed EXPECT.
std::string reader_message(std::string_view text) {
  auto read = json::read_string_list(text);
  EXPECT_FALSE(read) << text;
  EXPECT_NE(read.error().message().find(" at line 1 column "), std::string::npos) << read.error().message();
  return read.error().message();
}

// GoogleTest makes a new fixture object for each test, so each starts with its own cache and no
// settings row.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run_sync(runtime_, store::run_migrations(*pool_))); }

  Result<AppSettings> load() { return run_sync(runtime_, load_settings(*pool_, kHome)); }
  Result<AppSettings> save(SettingsInput input) { return run_sync(runtime_, store_settings(*pool_, kHome, input)); }
  template <class F>
  auto on_db(F fn) {
    // with_connection wants a Result, so the plain value of `fn` is wrapped in one and taken out
    // again. `fn` must therefore return something, which is why callers that only write end with
    // `return 0`.
    return pool_->with_connection([&](Connection& db) -> Result<decltype(fn(db))> { return fn(db); }).value();
  }
  // Needs no WHERE, as the table holds one row. Numbers come back as text, so a limit of 8 is
  // compared with "8".
  std::string column(std::string_view name) {
    return on_db([&](Connection& db) { return query_text(db, "SELECT " + std::string(name) + " FROM settings"); });
  }
  // `sql_value` goes into the statement as SQL, so a string must bring its own single quotes.
  // Without a row the UPDATE succeeds and changes nothing.
  void set_column(std::string_view name, std::string_view sql_value) {
    on_db([&](Connection& db) {
      exec_or_throw(db, "UPDATE settings SET " + std::string(name) + " = " + std::string(sql_value));
      return 0;
    });
  }

  // The order of these members matters: the pool is built from the folder and the runtime, so it
  // comes last, and it is released before them because members are destroyed in reverse.
  testing::TempDir dir_;
  Runtime runtime_;
  std::shared_ptr<store::Pool> pool_ = store::Pool::create(dir_ / "cache.db", runtime_);
};

TEST_F(SettingsStore, FirstLoadStoresAndReturnsTheDefaults) {
  // Taking the time before and after the load gives bounds for created_at without a fixed clock.
  const std::int64_t before = now_unix_seconds();
  auto loaded = load();
  const std::int64_t after = now_unix_seconds();
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ(*loaded, AppSettings::defaults());
  EXPECT_EQ(column("scan_roots_json"), R"(["~/Documents"])");
  EXPECT_EQ(column("hidden_project_ids_json"), "[]");
  EXPECT_EQ(column("tray_hidden_project_ids_json"), "[]");
  EXPECT_EQ(column("autostart_enabled"), "0");
  EXPECT_EQ(column("tray_bar_max_projects"), "8");
  EXPECT_EQ(column("tray_bar_sort"), "recent_activity");
  EXPECT_EQ(column("global_sessions_default_range"), "7d");
  const std::int64_t created = std::stoll(column("created_at"));
  // The first write sets both times to the same value; only later saves move updated_at.
  EXPECT_EQ(column("updated_at"), column("created_at"));
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  // A second load reads the row; nothing is written.
  EXPECT_EQ(load().value(), AppSettings::defaults());
}

// What the save returns must equal what the next load reads, so the caller can use the result
// without loading again.
TEST_F(SettingsStore, StoreReturnsTheNormalisedSettingsAndLoadReadsThemBack) {
  SettingsInput input;
  input.scan_roots = {"  ~/Work  ", "", "/home/ada/Projects/app"};
  input.hidden_project_ids = {"", "dup", "dup", "quote\"back\\slash\nline"};
  input.tray_hidden_project_ids = {"caf\u00e9", "\x01"};
  input.autostart_enabled = true;
  input.tray_bar_max_projects = 255;
  input.tray_bar_sort = TrayBarSort::Progress;
  // An unknown range because of its capital D, so it is stored as 7d and the save still succeeds.
  input.global_sessions_default_range = "90D";

  auto stored = save(input);
  ASSERT_TRUE(stored) << stored.error().debug();
  EXPECT_EQ(stored->scan_roots, (std::vector<std::string>{"~/Work", "/home/ada/Projects/app"}));
  EXPECT_EQ(stored->hidden_project_ids, input.hidden_project_ids);
  EXPECT_EQ(stored->global_sessions_default_range, "7d");
  EXPECT_EQ(column("hidden_project_ids_json"), R"(["","dup","dup","quote\"back\\slash\nline"])");
  EXPECT_EQ(column("tray_hidden_project_ids_json"), "[\"caf\u00e9\",\"\\u0001\"]");
  EXPECT_EQ(column("tray_bar_sort"), "progress");
  EXPECT_EQ(column("tray_bar_max_projects"), "255");
  EXPECT_EQ(load().value(), *stored);

  // Zero must survive the way in and the way out, and not be read as a missing value.
  input.tray_bar_max_projects = 0;
  EXPECT_EQ(save(input).value().tray_bar_max_projects, 0);
  EXPECT_EQ(load().value().tray_bar_max_projects, 0);
}

TEST_F(SettingsStore, ARefusedRootWritesNothing) {
  SettingsInput input = SettingsInput::from(AppSettings::defaults());
  // Stores a root other than the default first, so that a refused save which wrote the defaults
  // would be noticed too.
  input.scan_roots = {"~/Work"};
  ASSERT_TRUE(save(input));
  const std::string row_before = column("scan_roots_json");

  input.scan_roots = {"~"};
  auto refused = save(input);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::invalid_scan_root("/home/ada", std::string(kScanRootTooBroad)));
  EXPECT_EQ(column("scan_roots_json"), row_before);
}

// A root stored while the home folder was elsewhere must not lock the user out of the settings: the load returns
// it as stored, and only a save that keeps it is refused.
TEST_F(SettingsStore, AStoredRootOutsideTheHomeFolderStillLoads) {
  // Creates the row that set_column then changes.
  ASSERT_TRUE(load());
  set_column("scan_roots_json", R"('["/home/bob/work", "~/Docs"]')");
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ(loaded->scan_roots, (std::vector<std::string>{"/home/bob/work", "~/Docs"}));

  // One root outside the home folder refuses the whole save, although `~/Docs` beside it is fine.
  // Once it is taken out, the same settings can be saved.
  auto resaved = save(SettingsInput::from(*loaded));
  ASSERT_FALSE(resaved);
  EXPECT_EQ(resaved.error().path(), "/home/bob/work");
  loaded->scan_roots = {"~/Docs"};
  EXPECT_TRUE(save(SettingsInput::from(*loaded)));
}

// A save judges each root by where it leads; the first start writes the defaults wherever ~/Documents leads (the
// scan refuses such a root with the same error, and a start must not fail over a setting nobody made).
TEST(SettingsStoreLinks, ASaveRefusesARootThatLinksOutOfTheHomeFolder) {
  namespace fs = std::filesystem;
  testing::TempDir home;
  testing::TempDir outside;
  testing::TempDir data;
  fs::create_directories(home / "work");
  // Makes the default root itself lead out of the home folder, so the first load below has to
  // store a root that a save would refuse.
  fs::create_directory_symlink(outside.path(), home / "Documents");
  fs::create_directory_symlink(outside.path(), home / "link-to-root");
  fs::create_directory_symlink(home / "work", home / "work-link");
  Runtime runtime;
  auto pool = store::Pool::create(data / "cache.db", runtime);
  ASSERT_TRUE(run_sync(runtime, store::run_migrations(*pool)));

  auto first = run_sync(runtime, load_settings(*pool, home.path()));
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->scan_roots, std::vector<std::string>{"~/Documents"});

  SettingsInput input = SettingsInput::from(*first);
  // The first root is a link too, but it leads to a folder inside the home folder and passes. The
  // refusal must name the second one, by its link path and not by its target.
  input.scan_roots = {"~/work-link", "~/link-to-root"};
  auto refused = run_sync(runtime, store_settings(*pool, home.path(), input));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            AppError::invalid_scan_root((home / "link-to-root").string(), std::string(kScanRootTooBroad)));
  // The row still holds the defaults, so the good root of the refused save was not stored either.
  EXPECT_EQ(run_sync(runtime, load_settings(*pool, home.path()))->scan_roots, std::vector<std::string>{"~/Documents"});

  input.scan_roots = {"~/work-link"};
  auto saved = run_sync(runtime, store_settings(*pool, home.path(), input));
  ASSERT_TRUE(saved) << saved.error().debug();
  EXPECT_EQ(saved->scan_roots, std::vector<std::string>{"~/work-link"});
}

// An unknown range falls back to 7d, while an unknown sort, broken JSON or a limit above 255 fails
// the load. A stored sort is read in its stored spelling only, so `recentActivity` is an error
// here although the page may send it.
TEST_F(SettingsStore, StoredRowsAreMappedWithTheirRules) {
  ASSERT_TRUE(load());
  struct Case {
    std::string column, sql_value;
    std::vector<std::string> scan_roots;  // expected when the load succeeds
    std::string range;
    std::string error;  // expected Store message (prefix), empty: success
  };
  // The index in the range message counts from zero: the limit is the fifth value of a
  // SettingsRow, hence 4.
  const std::vector<Case> cases = {
      {"scan_roots_json", "'[]'", {"~/Documents"}, "7d", ""},
      {"scan_roots_json", R"('[" ", "\t"]')", {"~/Documents"}, "7d", ""},
      {"scan_roots_json", R"('["  ~/a  "]')", {"~/a"}, "7d", ""},
      {"global_sessions_default_range", "'14d'", {"~/Documents"}, "7d", ""},
      {"global_sessions_default_range", "'7D'", {"~/Documents"}, "7d", ""},
      {"global_sessions_default_range", "'all'", {"~/Documents"}, "all", ""},
      {"tray_bar_sort", "'Name'", {}, "", "unknown tray sort value: Name"},
      {"tray_bar_sort", "'recentActivity'", {}, "", "unknown tray sort value: recentActivity"},
      // The JSON reader's message passes through whole (its wording is the reader's).
      {"scan_roots_json", "'not json'", {}, "", reader_message("not json")},
      {"scan_roots_json", "'5'", {}, "", reader_message("5")},
      {"hidden_project_ids_json", "'[1]'", {}, "", reader_message("[1]")},
      {"tray_hidden_project_ids_json", "'{'", {}, "", reader_message("{")},
      {"tray_hidden_project_ids_json", "'[\"a\"] x'", {}, "", reader_message("[\"a\"] x")},
      {"tray_bar_max_projects", "300", {}, "", "Integer 300 out of range at index 4"},
      {"scan_roots_json", "NULL", {}, "", ""},  // NOT NULL: the update itself fails, the row stays valid
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column + " = " + c.sql_value);
    // Resets the six columns that the cases change, so a bad value from the case before can't fail
    // this one. The result of the second update is ignored because the NULL case is meant to fail
    // there and leave the reset row as it was.
    on_db([&](Connection& db) {
      exec_or_throw(db,
                    "UPDATE settings SET scan_roots_json = '[\"~/Documents\"]', hidden_project_ids_json = '[]', "
                    "tray_hidden_project_ids_json = '[]', tray_bar_sort = 'recent_activity', "
                    "tray_bar_max_projects = 8, global_sessions_default_range = '7d'");
      (void)db.exec("UPDATE settings SET " + c.column + " = " + c.sql_value);
      return 0;
    });
    auto loaded = load();
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().debug();
      // A case without roots expects the default one, and one without a range skips that check.
      // The NULL case uses both.
      EXPECT_EQ(loaded->scan_roots, c.scan_roots.empty() ? std::vector<std::string>{"~/Documents"} : c.scan_roots);
      if (!c.range.empty()) {
        EXPECT_EQ(loaded->global_sessions_default_range, c.range);
      }
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().kind(), AppError::Kind::Store);
      EXPECT_EQ(loaded.error().message(), c.error);
    }
  }
}

TEST(SettingsRepo, RowReadsAndWrites) {
  testing::TempDir dir;
  Connection db = store::testing_support::open_migrated(dir / "cache.db");
  // A missing row is a success with no value, not an error, which lets a caller tell a first start
  // from a failed read.
  EXPECT_EQ(store::settings_repo::load_settings_row(db).value(), std::nullopt);

  SettingsRow row{R"(["~/a"])", "[]", R"(["x"])", true, 3, "name", "30d"};
  ASSERT_TRUE(store::settings_repo::save_settings_row(db, row, 100));
  // The second save replaces the row's values and sets updated_at to 200, but created_at must stay
  // at 100.
  row.tray_bar_max_projects = 4;
  ASSERT_TRUE(store::settings_repo::save_settings_row(db, row, 200));
  EXPECT_EQ(query_int(db, "SELECT created_at FROM settings"), 100);
  EXPECT_EQ(query_int(db, "SELECT updated_at FROM settings"), 200);
  EXPECT_EQ(store::settings_repo::load_settings_row(db).value(), row);

  // A stored flag other than 0 or 1 is still readable: 2 counts as true.
  exec_or_throw(db, "UPDATE settings SET autostart_enabled = 2");
  EXPECT_TRUE(store::settings_repo::load_settings_row(db).value()->autostart_enabled);
  // SQLite doesn't convert a BLOB to suit a column's declared type, so the column really holds one
  // and the read has to fail.
  exec_or_throw(db, "UPDATE settings SET tray_bar_sort = X'41'");  // a BLOB is not text
  auto wrong_type = store::settings_repo::load_settings_row(db);
  ASSERT_FALSE(wrong_type);
  EXPECT_EQ(wrong_type.error().kind(), AppError::Kind::Store);
}

TEST(SettingsRepo, ARowWrittenBeforeTheLaterColumnsReadsTheirDefaults) {
  testing::TempDir dir;
  Connection db = store::testing_support::open_configured(dir / "cache.db");
  // Builds the older schema by running only the first five migrations on a database that was
  // opened without migrating.
  for (int i = 0; i < 5; ++i) exec_or_throw(db, store::kMigrations[static_cast<std::size_t>(i)]);
  // Records that five steps are done, so that migrate_to_latest goes on from the sixth. A new
  // SQLite database has 0 here, which would say that none had run.
  exec_or_throw(db, "PRAGMA user_version = 5");
  // Names only columns of the older schema. The tray and range values checked below therefore come
  // from the defaults of the later steps.
  exec_or_throw(db,
                "INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, created_at, updated_at) "
                "VALUES (1, '[\"~/Work\"]', '[\"h\"]', 1, 1)");
  ASSERT_TRUE(store::migrate_to_latest(db));
  auto loaded = load_settings(db, kHome);
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ(loaded->scan_roots, (std::vector<std::string>{"~/Work"}));
  EXPECT_EQ(loaded->hidden_project_ids, (std::vector<std::string>{"h"}));
  EXPECT_TRUE(loaded->tray_hidden_project_ids.empty());
  EXPECT_EQ(loaded->global_sessions_default_range, "7d");
  EXPECT_EQ(loaded->tray_bar_sort, TrayBarSort::RecentActivity);
}

// The clock is read between two readings of the system clock. All three are whole seconds and
// often equal, so the bounds include equality.
TEST(SettingsClock, SecondsSinceTheEpoch) {
  auto system_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const auto before = system_seconds();
  const auto read = now_unix_seconds();
  const auto after = system_seconds();
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
}

}  // namespace
}  // namespace vesk::settings
