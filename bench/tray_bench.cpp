// Tray benchmark: a burst of 10,000 refresh requests (how many refreshes they cost), one refresh's work over a
// cache of 200 projects (settings and rows from SQLite, selection, picture, menu model; median of 200 runs), and
// publishing picture, tooltip and menu on a session bus (median of 200 runs; needs a bus with a status notifier
// watcher, e.g. `dbus-run-session -- sh -c 'build/vesk-fake-watcher & sleep 0.3; build/tray_bench'`).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "shell/main_thread.h"
#include "shell/status_notifier.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"
#include "tray/service.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The samples are taken by value, so the sort leaves the caller's order alone. At least one is
// needed. With 200 samples the result is index 100, the upper of the two middle values.
double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Answers each call at once with success and claims to exist, be visible and hold the focus, so no
// real window work enters the figures.
struct NullWindow : vesk::tray::WindowHost {
  bool exists() override { return true; }
  vesk::Result<void> create(const std::optional<std::string>&) override { return {}; }
  vesk::Result<void> unminimize() override { return {}; }
  vesk::Result<void> show() override { return {}; }
  vesk::Result<void> focus() override { return {}; }
  vesk::Result<void> hide() override { return {}; }
  vesk::Result<bool> is_visible() override { return true; }
  vesk::Result<bool> is_focused() override { return true; }
};

struct CountingDesktop : vesk::tray::TrayDesktop {
  NullWindow null_window;
  // Atomic because apply() runs on whichever thread posts the work, while burst() reads the count
  // from the main thread.
  std::atomic<int> applied{0};
  // Runs the work inline on the calling thread; there is no main-thread queue to pump during the
  // burst.
  void post(std::function<void()> work) override { work(); }
  vesk::tray::WindowHost& window() override { return null_window; }
  void write_clipboard(const std::string&) override {}
  void exit(int) override {}
  // Drops the picture and menu and only counts the call, so the count shows how many refreshes got
  // as far as the desktop.
  vesk::Result<void> apply(const vesk::tray::TrayVisuals&, const vesk::tray::TrayMenu&) override {
    ++applied;
    return {};
  }
};

void burst(vesk::Runtime& runtime) {
  vesk::app_state::AppState state;
  // The runtime is the only part of the state set here, because the loader below ignores the state
  // it is given.
  state.runtime = &runtime;
  // The loader returns empty data without touching a database, which leaves the cost of the
  // requests themselves to be measured.
  vesk::tray::TrayService service(250ms,
                                  [](vesk::app_state::AppState) -> asio::awaitable<vesk::Result<vesk::tray::TrayData>> {
                                    co_return vesk::tray::TrayData{};
                                  });
  auto desktop = std::make_shared<CountingDesktop>();
  service.install(desktop);
  const auto start = Clock::now();
  for (int i = 0; i < 10000; ++i) service.request_refresh(state);
  // The clock is read before the sleep, so the figure covers the 10,000 calls alone and not the
  // refreshes they lead to.
  const double per_request_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / 10000;
  // Waits more than twice the 250 ms given to the service, so that refreshes set off by the burst
  // can finish before both counters are read.
  std::this_thread::sleep_for(600ms);
  std::printf("burst of 10000 requests: %llu refresh(es) started, %d applied, %.1f ns a request\n",
              static_cast<unsigned long long>(service.refreshes_started()), desktop->applied.load(), per_request_ns);
}

// Returns the data of the last successful load, which main() hands to publish() so that the bus
// figures use the same picture and tooltip.
vesk::tray::TrayData refresh_over_200(vesk::Runtime& runtime) {
  // Declared before the state, so the folders are removed after the state is destroyed.
  vesk::testing::TempDir home, data;
  vesk::app_state::AppState state;
  state.home_dir = home.path();
  state.runtime = &runtime;
  state.pool = vesk::store::Pool::create(data / "cache.db", runtime);
  (void)state.pool->with_connection([](vesk::store::Connection& db) -> vesk::Result<void> {
    // The migration has to come first: it creates the projects table that the insert fills.
    if (auto m = vesk::store::migrate_to_latest(db); !m) return vesk::fail(m.error());
    std::string sql =
        "INSERT INTO projects (id, name, root_path, planning_path, milestone_progress_pct, next_command, "
        "parsed_blob, last_activity_at, last_scanned_at, created_at, updated_at) VALUES ";
    // All rows go into one INSERT, with a comma before each row but the first. Progress is i %
    // 101, so it runs from 0 to 100 and row 101 starts at 0 again. Each third row, from row 0, has
    // no last activity: 67 of the 200 are NULL, which gives the selection both cases to order.
    for (int i = 0; i < 200; ++i) {
      const std::string n = std::to_string(i);
      sql += (i ? "," : "") + std::string("('p-") + n + "', 'Project " + n + "', '/r/" + n + "', '/r/" + n +
             "/.planning', " + std::to_string(i % 101) + ", '/vesk-next', '{}', " + (i % 3 ? n : "NULL") + ", " + n +
             ", 1, 1)";
    }
    return db.exec(sql);
  });
  // The settings row (written by the first load) then asks for as many bars as fit: 16.
  (void)asio::co_spawn(runtime.executor(), vesk::tray::load_tray_data(state), asio::use_future).get();
  (void)state.pool->with_connection(
      [](vesk::store::Connection& db) { return db.exec("UPDATE settings SET tray_bar_max_projects = 255"); });
  vesk::tray::TrayData last;
  std::vector<double> samples;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    // get() blocks this thread until the coroutine has finished on the runtime, so each sample
    // includes the hand-over to the executor and back.
    auto loaded = asio::co_spawn(runtime.executor(), vesk::tray::load_tray_data(state), asio::use_future).get();
    // A failed load passes null, and the menu model is still built and timed.
    auto menu = vesk::tray::build_tray_menu(loaded ? &*loaded : nullptr);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Moved out only after the menu was built from it and the sample was taken. A failed load
    // keeps the data of the run before.
    if (loaded) last = std::move(*loaded);
    if (menu.empty()) std::printf("empty menu\n");
  }
  std::printf("refresh over 200 projects (load, selection, picture, menu model): median %.3f ms (%zu bars)\n",
              median_ms(samples), last.project_count);
  // Gives up this function's hold on the pool before the folder with its database is removed.
  state.pool.reset();
  return last;
}

void publish(const vesk::tray::TrayData& data) {
  vesk::shell::MainThreadQueue queue;
  NullWindow window;
  vesk::shell::StatusNotifierItem::Hooks hooks;
  hooks.queue = &queue;
  hooks.window = &window;
  auto item = std::make_shared<vesk::shell::StatusNotifierItem>(std::move(hooks));
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::optional<vesk::Result<void>> outcome;
  // The callback writes to locals by reference. They outlive it because this function stays in the
  // loop below until the callback quits it, and by then the outcome is filled.
  item->start(0ms, [&](vesk::Result<void> r) {
    outcome = std::move(r);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  // Without a usable bus the part is reported as not measured and the benchmark still ends
  // normally.
  if (!*outcome) {
    std::printf("publishing on the bus: not measured (%s)\n", outcome->error().display().c_str());
    return;
  }
  // Picture, tooltip and menu are prepared once, outside the timed loop, so the samples hold no
  // model building.
  const vesk::tray::TrayVisuals visuals{data.icon, data.tooltip};
  const auto menu = vesk::tray::build_tray_menu(&data);
  std::vector<double> samples;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    (void)item->apply(visuals, menu);
    // Let the loop send what apply queued (signals, the menu's layout update).
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // A sample ends when the default context has nothing more ready to dispatch. It does not wait
    // for the other side of the bus to draw anything.
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("publishing picture, tooltip and menu (%zu projects) on the bus: median %.3f ms\n", data.project_count,
              median_ms(samples));
}

}  // namespace

int main() {
  vesk::Runtime runtime(2, 4);
  burst(runtime);
  // The order matters: the data loaded here is what publish() sends, and the runtime is stopped
  // only after its last user.
  const auto data = refresh_over_200(runtime);
  publish(data);
  runtime.stop();
  return 0;
}
