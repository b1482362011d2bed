// Bootstrap on real folders: a first start, a second start on the same data, a cache written by a newer schema,
// files that are not a cache, a stale scan root, and the watch roots it publishes.
#include "app/bootstrap.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "store/connection.h"
#include "store/migrations.h"
#include "support/scoped_env.h"
#include "watcher/service.h"

namespace vesk::bootstrap {
namespace {

using app::testing_support::boot;
using app::testing_support::run_sync;
using app::testing_support::TempHome;

// A connection of the test's own that waits, as the pool's do, while a dropped state's watcher pass ends (a minute
// at most: only a broken build waits that long).
Result<store::Connection> open_waiting(const std::filesystem::path& cache) {
  auto db = store::Connection::open(cache);
  if (!db) return db;
  if (auto r = db->exec("PRAGMA busy_timeout = 60000"); !r) return fail(r.error());
  return db;
}

// The watcher's first polling pass of a dropped state may still hold the cache for a moment: wait for it (a minute
// at least, on a busy machine; every attempt after the first waits 20 ms).
void set_user_version(const std::filesystem::path& cache, int version) {
  Result<void> written = fail(AppError::store("not tried"));
  for (int attempt = 0; attempt < 3000 && !written; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto db = store::Connection::open(cache);
    ASSERT_TRUE(db);
    written = db->exec("CREATE TABLE IF NOT EXISTS marker(x); PRAGMA user_version = " + std::to_string(version));
  }
  ASSERT_TRUE(written) << written.error().debug();
}

std::vector<std::string> watched(const app_state::AppState& state) {
  std::shared_lock lock(state.watch_status->mutex);
  std::vector<std::string> roots;
  for (const auto& s : state.watch_status->roots) roots.push_back(s.root);
  return roots;
}

TEST(Bootstrap, FirstStartCreatesTheCacheAndReportsIt) {
  Runtime runtime{2, 4};
  TempHome temp;
  auto state = boot(runtime, temp);
  ASSERT_TRUE(state) << state.error().debug();

  for (const char* name : {"cache.db", "cache.db-wal", "cache.db-shm"}) {
    EXPECT_TRUE(std::filesystem::exists(temp.app_data / name)) << name;
  }
  const app_state::BootStatus& status = state->boot_status;
  EXPECT_EQ(status.app_data_dir, temp.app_data.string());
  EXPECT_EQ(status.cache_path, temp.cache.string());
  EXPECT_TRUE(status.cache_ready);
  EXPECT_TRUE(status.wal_enabled);
  EXPECT_EQ(status.migrations_applied, static_cast<std::uint32_t>(store::kLatestSchemaVersion));
  EXPECT_TRUE(status.settings_initialized);
  EXPECT_EQ(state->home_dir, temp.home);
  EXPECT_EQ(state->cache_path, temp.cache);
  EXPECT_TRUE(watched(*state).empty());

  // A second start on the same data recreates nothing and reports the same.
  auto second = boot(runtime, temp);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->boot_status, status);
}

// The data folder and the cache hold plan texts and paths: 0700 and 0600 under a umask of 022, and a folder an
// earlier version made 0755 is narrowed at the next start. (Mode bits are checked: the tests run as root.)
TEST(Bootstrap, TheDataFolderAndTheCacheArePrivate) {
  Runtime runtime{2, 4};
  TempHome temp;
  const mode_t old_umask = ::umask(022);
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  {
    auto state = boot(runtime, temp);
    ASSERT_TRUE(state) << state.error().debug();
    EXPECT_EQ(mode_of(temp.app_data), 0700u);
    for (const char* name : {"cache.db", "cache.db-wal", "cache.db-shm"})
      EXPECT_EQ(mode_of(temp.app_data / name), 0600u) << name;
  }
  ASSERT_EQ(::chmod(temp.app_data.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp.cache.c_str(), 0644), 0);
  auto again = boot(runtime, temp);
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(mode_of(temp.app_data), 0700u);
  EXPECT_EQ(mode_of(temp.cache), 0600u);
  ::umask(old_umask);
}

TEST(Bootstrap, CacheFromANewerSchemaIsRecreatedOnce) {
  for (bool with_side_files : {true, false}) {
    Runtime runtime{2, 4};
    TempHome temp;
    ASSERT_TRUE(boot(runtime, temp));
    set_user_version(temp.cache, store::kLatestSchemaVersion + 1);
    if (!with_side_files) {
      std::filesystem::remove(temp.app_data / "cache.db-wal");
      std::filesystem::remove(temp.app_data / "cache.db-shm");
    }

    auto state = boot(runtime, temp);
    ASSERT_TRUE(state) << state.error().debug();
    EXPECT_EQ(state->boot_status.migrations_applied, static_cast<std::uint32_t>(store::kLatestSchemaVersion));
    auto db = open_waiting(temp.cache);
    ASSERT_TRUE(db);
    auto marker = db->prepare("SELECT count(*) FROM sqlite_master WHERE name = 'marker'");
    ASSERT_TRUE(marker && *marker->step());
    EXPECT_EQ(marker->int64(0), 0) << "the old cache's tables are gone";
  }
}

// The stored local hour of a session follows the zone of the run: a start in Berlin, the next in New York.
TEST(Bootstrap, AZoneChangeBetweenRunsReDerivesTheStoredLocalFields) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  Runtime runtime{2, 4};
  TempHome temp;
  auto local_hour = [&]() {
    auto db = open_waiting(temp.cache);
    auto stmt = db->prepare("SELECT local_hour FROM sessions WHERE id = 'claude:a'");
    EXPECT_TRUE(stmt && stmt->step().value());
    return stmt->int64(0);
  };
  {
    ASSERT_TRUE(boot(runtime, temp));
    auto db = open_waiting(temp.cache);
    ASSERT_TRUE(
        db->exec("INSERT INTO sessions (id, source, source_path, started_at, created_at, updated_at, local_day, "
                 "local_hour, local_wday) VALUES ('claude:a', 'claude', '/a', 1741503600000, 1, 1, "
                 "'2025-03-09', 8, 0)"));  // 07:00 UTC
  }
  EXPECT_EQ(local_hour(), 8);
  zone.set("America/New_York");
  ASSERT_TRUE(boot(runtime, temp));
  EXPECT_EQ(local_hour(), 3);  // 03:00 EDT, just after the clocks went forward
}

// A cache file SQLite cannot read stops the start with SQLite's text, then the file's path and the way out; the
// file and its side file stay as they were. A cache that fails otherwise (a folder in its place) gets no such hint.
TEST(Bootstrap, FileThatIsNoCacheFailsNamesItsWayOutAndIsLeftAlone) {
  // A database whose schema page is overwritten after the file header: SQLite opens it and finds it damaged.
  const auto damaged = [](const std::filesystem::path& cache) {
    {
      auto db = store::Connection::open(cache);
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec("PRAGMA journal_mode = DELETE; CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
    }
    std::string bytes = vesk::testing::read_file(cache);
    ASSERT_GT(bytes.size(), 200u);
    std::fill(bytes.begin() + 100, bytes.begin() + 200, '\xff');
    vesk::testing::write_file(cache, bytes);
  };
  struct Case {
    std::string_view name;
    std::function<void(const std::filesystem::path&)> make;
    std::string_view starts;  // SQLite's text as the start reports it
    bool way_out;
  };
  const Case cases[] = {
      {"8 KiB of garbage", [](const auto& cache) { vesk::testing::write_file(cache, std::string(8192, 'x')); },
       "Error in connection set-up: file is not a database\n", true},
      {"a damaged database", damaged, "Error in connection set-up: database disk image is malformed\n", true},
      {"a folder", [](const auto& cache) { std::filesystem::create_directories(cache / "inside"); },
       "Error occurred while creating a new object: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime runtime{2, 4};
    TempHome temp;
    std::filesystem::create_directories(temp.app_data);
    c.make(temp.cache);
    vesk::testing::write_file(temp.app_data / "cache.db-wal", "");
    const bool folder = std::filesystem::is_directory(temp.cache);
    const std::string before = folder ? "" : vesk::testing::read_file(temp.cache);

    auto state = boot(runtime, temp);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind(), AppError::Kind::Store);
    const std::string& text = state.error().display();
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
    const std::string way_out = "The cache file " + temp.cache.string() +
                                " cannot be read. To start again, move it away (with cache.db-wal and cache.db-shm "
                                "beside it, if there): a new cache is then built from the scanned folders and session "
                                "logs, and the settings it held are lost.";
    EXPECT_EQ(text.find(way_out) != std::string::npos, c.way_out) << text;
    if (c.way_out) {
      EXPECT_TRUE(text.ends_with("\n" + way_out)) << text;
    }
    if (!folder) {
      EXPECT_EQ(vesk::testing::read_file(temp.cache), before);
    }
    EXPECT_TRUE(std::filesystem::exists(temp.app_data / "cache.db-wal"));
  }
}

// The start's error text, from a child process that runs it as `user` (its exit code tells a failure to switch).
std::string start_text_as(uid_t user, gid_t group, const TempHome& temp) {
  int out[2];
  if (::pipe(out) != 0) return "<no pipe>";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::getuid() != user && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)) _exit(3);
    std::string text;
    {
      Runtime runtime{2, 4};
      auto state = boot(runtime, temp);
      text = state ? "<started>" : state.error().display();
    }
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(out[1], text.data() + at, text.size() - at);
      if (n <= 0) _exit(4);
      at += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed: " + std::to_string(status) + ">";
  return text;
}

// A cache this user may not open or write (another user's file, as after a start with sudo; a folder it may not
// write, where SQLite cannot create its side files): the start names the file, the cause and the way out by
// permissions, and leaves the files as they were. The start runs as a user that does not own the files where the
// tests run as root (root may open any file), and as this user with the permissions taken away otherwise.
TEST(Bootstrap, ACacheThisUserMayNotOpenNamesTheFileTheCauseAndTheWayOut) {
  const bool root = ::getuid() == 0;
  const uid_t user = root ? 65534 : ::getuid();  // nobody
  const gid_t group = root ? 65534 : ::getgid();
  struct Case {
    const char* name;
    std::function<void(const TempHome&)> deny;
    const char* starts;  // the failure as the start reports it, before the way out
  };
  const Case cases[] = {
      {"another user's cache file",
       [&](const TempHome& temp) {
         // Root keeps the file and gives the folder to the user; a user takes its own permissions away.
         if (root) {
           ASSERT_EQ(::chown(temp.app_data.c_str(), user, group), 0);
         } else {
           ASSERT_EQ(::chmod(temp.cache.c_str(), 0), 0);
         }
       },
       "Error occurred while creating a new object: cannot open "},
      {"a folder this user may not write",
       [&](const TempHome& temp) {
         ASSERT_EQ(::chown(temp.app_data.c_str(), user, group), 0);
         ASSERT_EQ(::chown(temp.cache.c_str(), user, group), 0);
         ASSERT_EQ(::chmod(temp.app_data.c_str(), 0500), 0);
       },
       "Error in connection set-up: attempt to write a readonly database\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome temp;
    {
      // A cache of the current schema, written in WAL mode and closed (its side files gone with the connection).
      std::filesystem::create_directories(temp.app_data);
      auto db = store::Connection::open(temp.cache);
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL"));
      ASSERT_TRUE(store::migrate_to_latest(*db));
    }
    for (const auto& folder : {temp.dir.path(), temp.data})
      std::filesystem::permissions(folder, std::filesystem::perms(0755));
    ASSERT_EQ(::chmod(temp.app_data.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(temp.cache.c_str(), 0600), 0);
    c.deny(temp);
    const std::string before = vesk::testing::read_file(temp.cache);

    const std::string text = start_text_as(user, group, temp);
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
    const std::string way_out = "The cache file " + temp.cache.string() +
                                " cannot be opened: Permission denied (os error 13). It, its folder or cache.db-wal "
                                "and cache.db-shm beside it may belong to another user (as after a start with sudo) "
                                "or may not be written: make them yours again, readable and writable by you, then "
                                "start again. Nothing was moved or deleted.";
    EXPECT_TRUE(text.ends_with("\n" + way_out)) << text;
    ASSERT_EQ(::chmod(temp.app_data.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(temp.cache.c_str(), 0600), 0);
    EXPECT_EQ(vesk::testing::read_file(temp.cache), before);
  }
}

// The way out by cause; an I/O error the tests cannot cause on a real disk, so its text is checked here.
TEST(Bootstrap, TheWayOutFitsTheCause) {
  const std::filesystem::path cache = "/home/u/.local/share/com.tolvane.vesk-dashboard/cache.db";
  const auto io = cache_way_out(AppError::store("disk I/O error").with_os_error(EIO), cache);
  ASSERT_TRUE(io);
  EXPECT_EQ(*io, "The cache file " + cache.string() +
                     " cannot be opened: Input/output error (os error 5). The disk or file system that holds it "
                     "reported an error: check that it is there and sound (a removed drive, a network folder that "
                     "went away, a failing disk), then start again. Nothing was moved or deleted.");
  EXPECT_TRUE(cache_way_out(AppError::store("x", AppError::Code::Unreadable), cache)
                  ->ends_with("and the settings it held are lost."));
  EXPECT_FALSE(cache_way_out(AppError::store("database is locked"), cache));
  EXPECT_FALSE(cache_way_out(AppError::os(ENOENT, "cannot open"), cache));
}

TEST(Bootstrap, RemovingCacheFilesStopsAtTheFirstFailure) {
  Runtime runtime{1, 2};
  vesk::testing::TempDir dir;
  const auto cache = dir / "cache.db";
  vesk::testing::write_file(cache, "db");
  // A non-empty folder in place of the log cannot be removed like a file.
  vesk::testing::write_file(dir / "cache.db-wal" / "held", "x");
  vesk::testing::write_file(dir / "cache.db-shm", "shm");

  auto removed = run_sync(runtime, remove_cache_files(cache, runtime));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), AppError::Kind::Io);
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_TRUE(std::filesystem::exists(dir / "cache.db-shm"));

  // Missing files are skipped.
  std::filesystem::remove_all(dir / "cache.db-wal");
  std::filesystem::remove(dir / "cache.db-shm");
  EXPECT_TRUE(run_sync(runtime, remove_cache_files(cache, runtime)));
}

// The migration runner's refusal is known by its code; an error from elsewhere by the display text.
TEST(Bootstrap, NewerSchemaIsKnownByItsCodeOrItsDisplayText) {
  EXPECT_TRUE(
      is_newer_schema_error(AppError::store("Attempt to migrate a database with a migration number that is too high")));
  EXPECT_FALSE(is_newer_schema_error(AppError::store("Migration Number That Is Too High")));
  EXPECT_FALSE(is_newer_schema_error(AppError::store("file is not a database")));
  EXPECT_TRUE(is_newer_schema_error(AppError::invalid_scan_root("/", "migration number that is too high")));
  EXPECT_TRUE(is_newer_schema_error(AppError::store("database version 11", AppError::Code::SchemaTooNew)));
  EXPECT_FALSE(is_newer_schema_error(AppError::store("database version 11", AppError::Code::InvalidArgument)));
}

TEST(Bootstrap, MissingFoldersFailWithIo) {
  Runtime runtime{1, 1};
  TempHome temp;
  auto no_data = run_sync(runtime, bootstrap(AppHandle{std::nullopt, temp.home, &runtime, {}}));
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().kind(), AppError::Kind::Io);
  auto no_home = run_sync(runtime, bootstrap(AppHandle{temp.data, std::nullopt, &runtime, {}}));
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().kind(), AppError::Kind::Io);
}

TEST(Bootstrap, StaleScanRootDoesNotStopTheStart) {
  Runtime runtime{2, 4};
  TempHome temp;
  {
    auto state = boot(runtime, temp);
    ASSERT_TRUE(state);
    auto db = open_waiting(temp.cache);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(R"(UPDATE settings SET scan_roots_json = '["/etc","~/code"]')"));
  }
  auto state = boot(runtime, temp);
  ASSERT_TRUE(state) << state.error().debug();
  EXPECT_EQ(watcher::service::resolve_scan_roots(temp.home,
                                                 *run_sync(runtime, settings::load_settings(*state->pool, temp.home))),
            std::vector<std::filesystem::path>{temp.home / "code"});
}

TEST(Bootstrap, PublishesTheSessionFoldersThatExist) {
  Runtime runtime{2, 4};
  TempHome temp;
  std::filesystem::create_directories(temp.home / ".codex" / "sessions");
  auto state = boot(runtime, temp);
  ASSERT_TRUE(state);
  EXPECT_EQ(watched(*state), std::vector<std::string>{(temp.home / ".codex" / "sessions").string()});

  std::filesystem::create_directories(temp.home / ".claude" / "projects");
  auto changed = run_sync(runtime, watcher::service::start_watcher(*state));
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  EXPECT_EQ(watched(*state), (std::vector<std::string>{(temp.home / ".claude" / "projects").string(),
                                                       (temp.home / ".codex" / "sessions").string()}));
  EXPECT_FALSE(*run_sync(runtime, watcher::service::start_watcher(*state))) << "same roots: no change";
}

TEST(WatchRoots, PathsCompareByComponents) {
  EXPECT_TRUE(watcher::service::same_path("/a/b", "/a//b/"));
  EXPECT_TRUE(watcher::service::same_path("/a/./b", "/a/b"));
  EXPECT_TRUE(watcher::service::same_path("/a\\b", "/a/b"));
  EXPECT_FALSE(watcher::service::same_path("/a/B", "/a/b"));
  EXPECT_FALSE(watcher::service::same_path("a/b", "/a/b"));
}

}  // namespace
}  // namespace vesk::bootstrap
