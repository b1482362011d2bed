// load_tray_data on a real cache: the settings and project rows it reads, hidden projects, a failing load, and
// the four real planning folders scanned into a temporary home (bars, tooltip and submenu titles).
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "scan/service.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/realdata.h"
#include "support/temp_dir.h"
#include "tray/picture.h"
#include "tray/render.h"
#include "tray/service.h"

namespace vesk::tray {
namespace {

namespace fs = std::filesystem;

// A migrated cache database with an empty home folder. The order of the members matters: they are
// destroyed from last to first, so `state` with its pool goes before the runtime it was created
// with, and the folders go last.
struct Cache {
  testing::TempDir home;
  testing::TempDir data;
  Runtime runtime{2, 4};
  app_state::AppState state;

  Cache() {
    state.home_dir = home.path();
    state.runtime = &runtime;
    state.pool = store::Pool::create(data / "cache.db", runtime);
    auto migrated = state.pool->with_connection([](store::Connection& db) { return store::migrate_to_latest(db); });
    // EXPECT and not ASSERT, because a fatal assertion returns from its function with a form a
    // constructor does not allow.
    EXPECT_TRUE(migrated.has_value());
  }
  // The runtime is stopped before any member is destroyed, while the state and the folders its
  // work may use still exist.
  ~Cache() { runtime.stop(); }

  template <class T>
  T run(asio::awaitable<T> work) {
    // Blocks the calling thread until the coroutine has finished and rethrows an exception that
    // escaped it. It is meant for the test's own thread: waiting on a thread of the runtime could
    // hold up the very work it waits for.
    return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
  }
  void exec(const std::string& sql) {
    auto done = state.pool->with_connection([&](store::Connection& db) { return db.exec(sql); });
    // A fatal failure here leaves just `exec`; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(done.has_value()) << done.error().display();
  }
};

TEST(LoadTrayData, ReadsRowsAndSettingsOfTheCache) {
  Cache cache;
  // The rows go in by SQL, without a scan, so the test alone decides their progress and commands.
  cache.exec(
      "INSERT INTO projects (id, name, root_path, planning_path, milestone_progress_pct, next_command, parsed_blob, "
      "last_scanned_at, created_at, updated_at) VALUES "
      "('a-1', 'alpha', '/a', '/a/.planning', 30, '/vesk-plan-phase 1', '{}', 10, 10, 10),"
      "('b-2', 'beta', '/b', '/b/.planning', 80, '/vesk-next', '{}', 20, 20, 20),"
      "('c-3', 'gamma', '/c', '/c/.planning', 55, '/vesk-x', '{}', 30, 30, 30)");
  auto fresh = cache.run(load_tray_data(cache.state));  // no settings row yet: the defaults are written
  ASSERT_TRUE(fresh.has_value()) << fresh.error().display();
  // The defaults sort by name and have room for all three projects; by progress "beta" would come
  // first.
  EXPECT_EQ(fresh->tooltip, "3 active projects · alpha 30% · beta 80% · gamma 55%");

  // The update has no row to change unless the load above has already written the defaults, so the
  // two steps cannot be swapped. It then hides "gamma", puts "beta" at 80 before "alpha" at 30,
  // and sets a limit of zero, which counts as one and so leaves "beta" alone.
  cache.exec(
      "UPDATE settings SET hidden_project_ids_json = '[\"c-3\"]', tray_bar_sort = 'progress', "
      "tray_bar_max_projects = 0");
  auto loaded = cache.run(load_tray_data(cache.state));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(loaded->tooltip, "1 active projects · beta 80%");
  EXPECT_EQ(loaded->next_commands, (std::map<std::string, std::string>{{"b-2", "/vesk-next"}}));

  // An unknown sort value fails the whole load and is named in the error, instead of falling back
  // to a default order.
  cache.exec("UPDATE settings SET tray_bar_sort = 'sideways'");
  auto broken = cache.run(load_tray_data(cache.state));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().display(), "unknown tray sort value: sideways");
}

TEST(LoadTrayData, RealPlanningFoldersGiveFourBarsFollowingTheirProgress) {
  VESK_NEEDS_REALDATA();
  Cache cache;
  const fs::path work = cache.home / "Documents";
  fs::create_directories(work);
  // As `work` already exists, the contents of "planning" land directly in it. The scan then works
  // on this copy and not on the original folders.
  fs::copy(testing::realdata_dir() / "planning", work, fs::copy_options::recursive);
  // The callback ignores the text it is given and answers with success.
  auto scanned = cache.run(scan::scan_all_roots({work}, cache.home.path(), *cache.state.pool,
                                                [](std::string) -> Result<void> { return {}; }));
  ASSERT_TRUE(scanned.has_value()) << scanned.error().display();

  auto data = cache.run(load_tray_data(cache.state));
  ASSERT_TRUE(data.has_value()) << data.error().display();
  // Fatal, because the loop over the picture below indexes four shown projects.
  ASSERT_EQ(data->project_count, 4u);
  std::vector<std::string> names;
  for (const auto& p : data->shown_projects) names.push_back(p.name);
  // Sorting makes the check independent of the tray's order. The comparison is by bytes, so the
  // capitals of "BS2BG" come first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BS2BG", "photophore", "schedoodle", "wp sudo"}));

  // Four bars 8 px wide in a 44 px picture, each as high as its project's progress says.
  const auto picture = testing::decode_picture(data->icon);
  EXPECT_EQ(picture.width, 44);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& p = data->shown_projects[i];
    // A bar of 8 pixels and a gap of 4 make a step of 12. The bars start at 0, 12, 24 and 36, and
    // the last one ends at 43, the final column of the picture.
    const int x = static_cast<int>(i) * 12;
    // The bar is solid, so the black pixels in its leftmost column add up to its height.
    int height = 0;
    for (int y = 0; y < picture.height; ++y)
      height += picture.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
    EXPECT_EQ(height, static_cast<int>(bar_height(p.progress, 44))) << p.name << " at " << p.progress;
    // Row 39 has to be black over the full width of each bar, whatever its progress.
    EXPECT_EQ(picture.rows[39].substr(static_cast<std::size_t>(x), 8), "########") << p.name;
  }
  // schedoodle is finished: its bar is full, and the menu and tooltip say so.
  const auto schedoodle = std::find_if(data->shown_projects.begin(), data->shown_projects.end(),
                                       [](const TrayProject& p) { return p.name == "schedoodle"; });
  // Fatal, since the iterator is dereferenced next.
  ASSERT_NE(schedoodle, data->shown_projects.end());
  EXPECT_EQ(percent(schedoodle->progress), 100);
  const TrayMenu menu = build_tray_menu(&*data);
  // Six fixed entries and four submenus; the submenus take the indexes 4 to 7 read below.
  ASSERT_EQ(menu.size(), 10u);
  std::vector<std::string> titles;
  for (std::size_t i = 4; i < 8; ++i) titles.push_back(menu[i].text);
  // Looks for each title anywhere among the four, so this loop checks the texts and not their
  // order.
  for (const auto& p : data->shown_projects) {
    const std::string title = p.name + " · " + std::to_string(percent(p.progress)) + "%";
    EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
  }
  EXPECT_NE(std::find(titles.begin(), titles.end(), "schedoodle · 100%"), titles.end());
  EXPECT_TRUE(data->tooltip.starts_with("4 active projects · ")) << data->tooltip;
  // The map is keyed by project id, so four entries mean that no two of the scanned projects share
  // an id.
  EXPECT_EQ(data->next_commands.size(), 4u);
}

}  // namespace
}  // namespace vesk::tray
