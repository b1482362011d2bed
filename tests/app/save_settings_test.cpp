// save_settings over a real cache in a temporary HOME, configuration folder and data folder, with the real
// watcher start and a recording event sink: what a save stores, what it answers, which events it sends, when it
// touches the autostart entry, what a failure leaves behind, a stale stored root, saves sent at once, and the
// command's road through the dispatcher.
#include "commands/settings.h"

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "app/app_fixture.h"
#include "commands/launch_at_login.h"
#include "commands/scan.h"
#include "settings/input.h"
#include "store/connection.h"
#include "support/realdata.h"
#include "watcher/service.h"

namespace vesk::commands::settings {
namespace {

namespace fs = std::filesystem;
using app::testing_support::boot;
using app::testing_support::DispatchHarness;
using app::testing_support::EventLog;
using app::testing_support::run_sync;
using app::testing_support::TempHome;
using ::vesk::settings::AppSettings;
using ::vesk::settings::SettingsInput;
using ::vesk::settings::TrayBarSort;

constexpr const char* kSettingsChanged = R"(settings-changed {"event":"settingsChanged"})";
constexpr const char* kStatusChanged = R"(watcher:status-changed {"event":"watcher:status-changed"})";

struct StoredRow {
  store::settings_repo::SettingsRow row;
  std::int64_t updated_at = 0;
};

StoredRow read_row(const fs::path& cache) {
  auto db = store::Connection::open(cache);
  EXPECT_TRUE(db);
  StoredRow out;
  auto row = store::settings_repo::load_settings_row(*db);
  EXPECT_TRUE(row && *row);
  out.row = **row;
  auto stmt = db->prepare("SELECT updated_at FROM settings WHERE id = 1");
  EXPECT_TRUE(stmt && *stmt->step());
  out.updated_at = stmt->int64(0);
  return out;
}

void set_updated_at(const fs::path& cache, std::int64_t seconds) {
  auto db = store::Connection::open(cache);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("UPDATE settings SET updated_at = " + std::to_string(seconds)));
}

std::vector<app_state::WatchRootStatus> statuses(const app_state::AppState& state) {
  std::shared_lock lock(state.watch_status->mutex);
  return state.watch_status->roots;
}

// The real watcher start, counted.
struct CountingStart {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  WatcherStart start() const {
    return [calls = calls](app_state::AppState state) -> asio::awaitable<Result<bool>> {
      ++*calls;
      co_return co_await watcher::service::start_watcher(std::move(state));
    };
  }
};

// One booted application over a temporary HOME, with its events recorded.
struct App {
  // First in, last out: the runtime's threads (the watcher's tasks among them) stop before the log goes.
  EventLog events;
  Runtime runtime{2, 4};
  TempHome temp;
  app_state::AppState state;
  fs::path entry = temp.config / "autostart" / std::string(LaunchAtLogin::kEntryName);

  App() {
    auto booted = boot(runtime, temp, events.emitter());
    EXPECT_TRUE(booted) << booted.error().debug();
    state = std::move(*booted);
  }
  static asio::awaitable<Result<bool>> real_restart(app_state::AppState s) {
    return watcher::service::start_watcher(std::move(s));
  }
  Result<AppSettings> save(SettingsInput input, WatcherStart restart = real_restart) {
    return run_sync(runtime, save_settings(state, std::move(input), std::move(restart)));
  }
  AppSettings current() { return *run_sync(runtime, get_settings(state)); }
  std::vector<std::string> sent() {
    std::lock_guard lock(events.mutex);
    return events.lines;
  }
};

SettingsInput input_of(const AppSettings& s) {
  return SettingsInput::from(s);
}

TEST(SaveSettings, WhatEachSaveStoresAnswersAndSends) {
  struct Case {
    const char* name;
    // Arranges the app and returns the input to save.
    SettingsInput (*arrange)(App& app);
    // The failing kind, or none for a save that succeeds.
    std::optional<AppError::Kind> fails;
    // Checks the answer (or the error), the stored row and the events.
    void (*check)(App& app, const Result<AppSettings>& result, const StoredRow& before, const StoredRow& after);
  };
  const Case cases[] = {
      {"unchanged record: stored again, no autostart call, restart, settings-changed only",
       [](App& app) {
         // An entry that the stored flag (off) disagrees with: an unchanged flag must leave it alone.
         vesk::testing::write_file(app.entry, "left by someone else\n");
         return input_of(app.current());
       },
       std::nullopt,
       [](App& app, const Result<AppSettings>& result, const StoredRow& before, const StoredRow& after) {
         EXPECT_EQ(*result, AppSettings::defaults());
         EXPECT_EQ(after.row, before.row);
         EXPECT_GT(after.updated_at, before.updated_at);
         EXPECT_EQ(vesk::testing::read_file(app.entry), "left by someone else\n");
         EXPECT_EQ(app.sent(), std::vector<std::string>{kSettingsChanged});
       }},
      {"a status list the restart changes: watcher:status-changed right after settings-changed",
       [](App& app) {
         std::unique_lock lock(app.state.watch_status->mutex);
         app_state::WatchRootStatus polling;
         polling.root = (app.temp.home / "gone" / ".planning").string();
         polling.mode = app_state::WatchMode::Polling;
         app.state.watch_status->roots = {polling};
         return input_of(AppSettings::defaults());
       },
       std::nullopt,
       [](App& app, const Result<AppSettings>&, const StoredRow&, const StoredRow&) {
         EXPECT_TRUE(statuses(app.state).empty());
         EXPECT_EQ(app.sent(), (std::vector<std::string>{kSettingsChanged, kStatusChanged}));
       }},
      {"blank roots give ~/Documents; 14d gives 7d; the other values as given",
       [](App&) {
         SettingsInput in;
         in.scan_roots = {"", "  ", "\t"};
         in.hidden_project_ids = {"a", "", "a"};
         in.tray_hidden_project_ids = {"b\"\\\n"};
         in.tray_bar_max_projects = 0;
         in.tray_bar_sort = TrayBarSort::Name;
         in.global_sessions_default_range = "14d";
         return in;
       },
       std::nullopt,
       [](App& app, const Result<AppSettings>& result, const StoredRow&, const StoredRow& after) {
         AppSettings expected;
         expected.scan_roots = {"~/Documents"};
         expected.hidden_project_ids = {"a", "", "a"};
         expected.tray_hidden_project_ids = {"b\"\\\n"};
         expected.tray_bar_max_projects = 0;
         expected.tray_bar_sort = TrayBarSort::Name;
         expected.global_sessions_default_range = "7d";
         EXPECT_EQ(*result, expected);
         EXPECT_EQ(app.current(), expected);
         EXPECT_EQ(after.row.scan_roots_json, R"(["~/Documents"])");
         EXPECT_EQ(after.row.global_sessions_default_range, "7d");
       }},
      {"the root ~ is refused: nothing written, no autostart, no restart, no events",
       [](App&) {
         auto in = input_of(AppSettings::defaults());
         in.scan_roots = {"~/code", "~"};
         in.autostart_enabled = true;
         return in;
       },
       AppError::Kind::InvalidScanRoot,
       [](App& app, const Result<AppSettings>& result, const StoredRow& before, const StoredRow& after) {
         EXPECT_EQ(result.error().path(), app.temp.home.string());
         EXPECT_EQ(result.error().reason(), ::vesk::settings::kScanRootTooBroad);
         EXPECT_EQ(after.row, before.row);
         EXPECT_EQ(after.updated_at, before.updated_at);
         EXPECT_FALSE(fs::exists(app.entry));
         EXPECT_TRUE(app.sent().empty());
       }},
      {"enabling where the autostart folder is a file: Settings naming the entry, the row back to off, no events",
       [](App& app) {
         vesk::testing::write_file(app.temp.config / "autostart", "not a folder");
         auto in = input_of(AppSettings::defaults());
         in.autostart_enabled = true;
         in.tray_bar_sort = TrayBarSort::Progress;
         return in;
       },
       AppError::Kind::Settings,
       [](App& app, const Result<AppSettings>& result, const StoredRow& before, const StoredRow& after) {
         EXPECT_EQ(result.error().message(),
                   "cannot write autostart entry " + app.entry.string() + ": Not a directory (os error 20)");
         EXPECT_EQ(after.row, before.row);  // launch at login off, the sort back too
         EXPECT_EQ(app.current(), AppSettings::defaults());
         EXPECT_TRUE(app.sent().empty());
       }},
      {"enabling writes the entry with this program's path",
       [](App&) {
         auto in = input_of(AppSettings::defaults());
         in.autostart_enabled = true;
         return in;
       },
       std::nullopt,
       [](App& app, const Result<AppSettings>& result, const StoredRow&, const StoredRow& after) {
         EXPECT_TRUE(result->autostart_enabled);
         EXPECT_TRUE(after.row.autostart_enabled);
         EXPECT_NE(vesk::testing::read_file(app.entry).find(
                       "Exec=" + quote_exec_argument(fs::read_symlink("/proc/self/exe").string()) + " --autostart\n"),
                   std::string::npos);
         EXPECT_EQ(app.sent(), std::vector<std::string>{kSettingsChanged});
       }},
      {"disabling with no entry (a desktop tool removed it) succeeds",
       [](App& app) {
         auto on = input_of(AppSettings::defaults());
         on.autostart_enabled = true;
         EXPECT_TRUE(run_sync(app.runtime, ::vesk::settings::store_settings(*app.state.pool, app.temp.home, on)));
         return input_of(AppSettings::defaults());
       },
       std::nullopt,
       [](App& app, const Result<AppSettings>& result, const StoredRow&, const StoredRow& after) {
         EXPECT_FALSE(result->autostart_enabled);
         EXPECT_FALSE(after.row.autostart_enabled);
         EXPECT_FALSE(fs::exists(app.entry));
         EXPECT_EQ(app.sent(), std::vector<std::string>{kSettingsChanged});
       }},
      {"disabling where a folder has the entry's name fails and keeps launch at login on",
       [](App& app) {
         auto on = input_of(AppSettings::defaults());
         on.autostart_enabled = true;
         EXPECT_TRUE(run_sync(app.runtime, ::vesk::settings::store_settings(*app.state.pool, app.temp.home, on)));
         fs::create_directories(app.entry);
         return input_of(AppSettings::defaults());
       },
       AppError::Kind::Settings,
       [](App& app, const Result<AppSettings>& result, const StoredRow& before, const StoredRow& after) {
         EXPECT_EQ(result.error().message(),
                   "cannot remove autostart entry " + app.entry.string() + ": Is a directory (os error 21)");
         EXPECT_EQ(after.row, before.row);
         EXPECT_TRUE(app.current().autostart_enabled);
         EXPECT_TRUE(app.sent().empty());
       }},
      {"a launch-at-login task that does not complete: Settings autostart task failed, the row restored",
       [](App& app) {
         app.state.launch_at_login.reset();
         auto in = input_of(AppSettings::defaults());
         in.autostart_enabled = true;
         return in;
       },
       AppError::Kind::Settings,
       [](App& app, const Result<AppSettings>& result, const StoredRow& before, const StoredRow& after) {
         EXPECT_EQ(result.error().message(), "autostart task failed: launch at login is not set up");
         EXPECT_EQ(after.row, before.row);
         EXPECT_TRUE(app.sent().empty());
       }},
      {"a sink that fails to send: the save still resolves with the stored record",
       [](App& app) {
         app.state.emit = [](std::string_view, std::string, EventTarget) -> Result<void> {
           return fail(AppError::io("the page is gone"));
         };
         auto in = input_of(AppSettings::defaults());
         in.tray_bar_max_projects = 3;
         in.autostart_enabled = true;
         return in;
       },
       std::nullopt,
       [](App& app, const Result<AppSettings>& result, const StoredRow&, const StoredRow& after) {
         EXPECT_EQ(result->tray_bar_max_projects, 3);
         EXPECT_EQ(after.row.tray_bar_max_projects, 3);
         EXPECT_TRUE(fs::exists(app.entry));
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    // A stored updated_at in the past, so a new write shows even within the same second.
    set_updated_at(app.temp.cache, 1000);
    SettingsInput input = c.arrange(app);
    const StoredRow before = read_row(app.temp.cache);
    CountingStart restart;
    auto result = app.save(std::move(input), restart.start());
    if (c.fails) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), *c.fails) << result.error().debug();
      EXPECT_EQ(*restart.calls, 0);
    } else {
      ASSERT_TRUE(result) << result.error().debug();
      EXPECT_EQ(*restart.calls, 1);
    }
    c.check(app, result, before, read_row(app.temp.cache));
  }
}

TEST(SaveSettings, AFailedRestartPrintsOneLineAndSendsNoStatusEvent) {
  App app;
  // Whatever the failed start may have written, no "watcher:status-changed" goes out.
  WatcherStart failing = [](app_state::AppState) -> asio::awaitable<Result<bool>> {
    co_return fail(AppError::io("no watch can be had (Too many open files)"));
  };
  auto in = input_of(AppSettings::defaults());
  in.scan_roots = {"~/code"};
  ::testing::internal::CaptureStderr();
  auto result = app.save(in, failing);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->scan_roots, std::vector<std::string>{"~/code"});
  EXPECT_EQ(err, "watcher restart failed after settings save: no watch can be had (Too many open files)\n");
  EXPECT_EQ(app.sent(), std::vector<std::string>{kSettingsChanged});
  EXPECT_EQ(app.current().scan_roots, std::vector<std::string>{"~/code"});
}

// Saves sent at once run one after the other: inside each save's restart, the stored row is that save's own and
// no other save is inside its restart; every save sends its own settings-changed, and the row ends with the last.
TEST(SaveSettings, SavesSentAtOnceRunOneAfterTheOther) {
  App app;
  constexpr int kSaves = 50;
  auto inside = std::make_shared<std::atomic<int>>(0);
  auto overlaps = std::make_shared<std::atomic<int>>(0);
  auto foreign_rows = std::make_shared<std::atomic<int>>(0);
  auto finished = std::make_shared<std::vector<int>>();
  auto finished_mutex = std::make_shared<std::mutex>();

  std::vector<std::future<Result<AppSettings>>> saves;
  for (int i = 1; i <= kSaves; ++i) {
    auto in = input_of(AppSettings::defaults());
    in.tray_bar_max_projects = static_cast<std::uint8_t>(i);
    in.autostart_enabled = (i % 2) == 1;  // every save flips launch at login
    WatcherStart restart = [=, &app](app_state::AppState state) -> asio::awaitable<Result<bool>> {
      if (inside->fetch_add(1) != 0) ++*overlaps;
      auto stored = co_await ::vesk::settings::load_settings(*state.pool, state.home_dir);
      if (!stored || stored->tray_bar_max_projects != i) ++*foreign_rows;
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
      co_await timer.async_wait(asio::use_awaitable);
      auto started = co_await watcher::service::start_watcher(std::move(state));
      {
        std::lock_guard lock(*finished_mutex);
        finished->push_back(i);
      }
      --*inside;
      (void)app;
      co_return started;
    };
    saves.push_back(
        asio::co_spawn(app.runtime.executor(), save_settings(app.state, std::move(in), restart), asio::use_future));
  }
  for (auto& s : saves) ASSERT_TRUE(s.get());

  EXPECT_EQ(*overlaps, 0);
  EXPECT_EQ(*foreign_rows, 0);
  ASSERT_EQ(finished->size(), static_cast<std::size_t>(kSaves));
  EXPECT_EQ(app.current().tray_bar_max_projects, finished->back());
  EXPECT_EQ(fs::exists(app.entry), finished->back() % 2 == 1);
  EXPECT_EQ(app.sent(), std::vector<std::string>(kSaves, kSettingsChanged));
}

// A stored root outside the home folder (the home folder moved, the cache copied): get_settings still answers,
// a save keeping the root is refused with its path, one replacing it succeeds, and a failed save that had to
// write the stale record back restores it exactly.
TEST(SaveSettings, AStaleStoredRootCanBeReplaced) {
  Runtime runtime{2, 4};
  TempHome first;
  const std::string stale = (first.home / "projects").string();
  // The first start stays open: the pool's last close checkpoints the cache, and a start racing that close can
  // find it locked while its connections are set up.
  auto earlier = boot(runtime, first);
  ASSERT_TRUE(earlier);
  auto stored = input_of(AppSettings::defaults());
  stored.scan_roots = {stale, "~/Documents"};
  ASSERT_TRUE(run_sync(runtime, ::vesk::settings::store_settings(*earlier->pool, first.home, stored)));
  // The same data and configuration folders, another home folder.
  TempHome second;
  auto state = run_sync(
      runtime, bootstrap::bootstrap(bootstrap::AppHandle{first.data, second.home, &runtime, {}}, second.config));
  ASSERT_TRUE(state) << state.error().debug();

  auto answered = run_sync(runtime, get_settings(*state));
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->scan_roots, (std::vector<std::string>{stale, "~/Documents"}));

  // A failing launch at login forces the restore of the stale record.
  vesk::testing::write_file(second.config / "autostart", "not a folder");
  auto flip = input_of(*answered);
  flip.scan_roots = {"~/Documents"};
  flip.autostart_enabled = true;
  const auto before = read_row(first.cache);
  auto failed = run_sync(runtime, save_settings(*state, flip));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Settings);
  EXPECT_EQ(read_row(first.cache).row, before.row);

  auto kept = run_sync(runtime, save_settings(*state, input_of(*answered)));
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().kind(), AppError::Kind::InvalidScanRoot);
  EXPECT_EQ(kept.error().path(), stale);

  auto replace = input_of(*answered);
  replace.scan_roots = {"~/work", "~/Documents"};
  auto replaced = run_sync(runtime, save_settings(*state, replace));
  ASSERT_TRUE(replaced) << replaced.error().debug();
  EXPECT_EQ(run_sync(runtime, get_settings(*state))->scan_roots, (std::vector<std::string>{"~/work", "~/Documents"}));
}

// The four real planning folders, stored by a real scan: a save that changes the scan roots restarts the watcher,
// which now lists their `.planning` folders and the two session folders, all native.
TEST(SaveSettings, RealProjectsAreWatchedAfterASave) {
  VESK_NEEDS_REALDATA();
  App app;
  const fs::path realdata = vesk::testing::realdata_dir() / "planning";
  std::vector<std::string> expected_projects;
  fs::create_directories(app.temp.home / "Documents");
  for (const char* name : {"BS2BG", "photophore", "schedoodle", "wp-sudo"}) {
    fs::copy(realdata / name, app.temp.home / "Documents" / name, fs::copy_options::recursive);
    expected_projects.push_back((app.temp.home / "Documents" / name / ".planning").string());
  }
  fs::create_directories(app.temp.home / ".claude" / "projects");
  fs::create_directories(app.temp.home / ".codex" / "sessions");
  auto scanned = run_sync(app.runtime, commands::scan::scan_projects(*app.state.pool, app.temp.home,
                                                                     [](std::string) -> Result<void> { return {}; }));
  ASSERT_TRUE(scanned) << scanned.error().debug();
  ASSERT_EQ(scanned->discovered_count, 4u);

  auto in = input_of(app.current());
  in.scan_roots = {"~/Documents", "~/code"};
  auto saved = app.save(in);
  ASSERT_TRUE(saved) << saved.error().debug();

  const auto listed = statuses(app.state);
  ASSERT_EQ(listed.size(), 6u);
  std::vector<std::string> projects;
  for (std::size_t i = 0; i < 4; ++i) projects.push_back(listed[i].root);
  std::sort(projects.begin(), projects.end());
  EXPECT_EQ(projects, expected_projects);
  EXPECT_EQ(listed[4].root, (app.temp.home / ".claude" / "projects").string());
  EXPECT_EQ(listed[5].root, (app.temp.home / ".codex" / "sessions").string());
  for (const auto& s : listed) {
    EXPECT_EQ(s.mode, app_state::WatchMode::Native) << s.root;
    EXPECT_FALSE(s.reason) << s.root;
  }
  // The watcher started at boot polls the folders that were missing then and announces what it finds there; of
  // the save, its own two events in their order.
  auto sent = app.sent();
  std::erase_if(sent, [](const std::string& line) { return line != kSettingsChanged && line != kStatusChanged; });
  EXPECT_EQ(sent, (std::vector<std::string>{kSettingsChanged, kStatusChanged}));
}

// Through the dispatcher: the answer is the normalised record in the page's form; a missing or malformed input is
// refused before anything is loaded or stored.
TEST(SaveSettings, ThroughTheDispatcher) {
  App app;
  set_updated_at(app.temp.cache, 1000);
  DispatchHarness harness(app.runtime);
  harness.dispatcher().manage(app.state);

  // Parsed from text, as the page's arguments arrive.
  const auto input = nlohmann::json::parse(R"({"scanRoots":[" ~/code ",""],"hiddenProjectIds":[],
      "trayHiddenProjectIds":[],"autostartEnabled":false,"trayBarMaxProjects":255,"trayBarSort":"recentActivity",
      "globalSessionsDefaultRange":"all"})");
  auto without_flag = input;
  without_flag.erase("autostartEnabled");
  auto fraction = input;
  fraction["trayBarMaxProjects"] = 2.5;
  for (const auto& args : {nlohmann::json::object(), nlohmann::json{{"input", nullptr}},
                           nlohmann::json{{"input", without_flag}}, nlohmann::json{{"input", fraction}}}) {
    const auto answer = nlohmann::json::parse(harness.call("save_settings", args));
    EXPECT_TRUE(answer.contains("err")) << answer.dump();
    EXPECT_TRUE(answer["err"].is_string()) << answer.dump();
  }
  EXPECT_EQ(read_row(app.temp.cache).updated_at, 1000);
  EXPECT_TRUE(app.sent().empty());

  const auto answer = nlohmann::json::parse(harness.call("save_settings", {{"input", input}}));
  EXPECT_EQ(answer["ok"], nlohmann::json::parse(R"({"scanRoots":["~/code"],"hiddenProjectIds":[],
      "trayHiddenProjectIds":[],"autostartEnabled":false,"trayBarMaxProjects":255,"trayBarSort":"recent_activity",
      "globalSessionsDefaultRange":"all"})"))
      << answer.dump();
  EXPECT_EQ(app.sent(), std::vector<std::string>{kSettingsChanged});
}

}  // namespace
}  // namespace vesk::commands::settings
