// Program entry: builds the application configuration on a thread of its own (8 MiB stack), makes sure it is the
// one program on its data folder (a later start hands over to the running one and ends, or runs in its place once
// a quitting one has let go), builds the shell (window `main` hidden, page loading), runs setup on the window
// thread — bootstrap, shared state, tray, and showing the window unless launched with --autostart while a tray
// icon exists — and then lives in the loop.
#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/bootstrap.h"
#include "app/instance_lock.h"
#include "app/later_start.h"
#include "app/launch_args.h"
#include "app_state/app_state.h"
#include "core/app_error.h"
#include "core/runtime.h"
#include "shell/app_config.h"
#include "shell/instance_bus.h"
#include "shell/shell.h"
#include "tray/actions.h"
#include "updater/updater.h"

namespace vesk::app_main {

namespace {

[[maybe_unused]] bool has_argument(std::string_view wanted) {
  for (const auto& arg : process_arguments()) {
    if (arg == wanted) return true;
  }
  return false;
}

// The allocator keeps memory where the next piece of blocking work finds it. By default every thread that
// allocates gets an arena of its own and freed memory goes back to the system, so work that runs on whichever of
// the sixteen blocking workers is free (an index run, a read) mostly lands on memory it must fault in afresh, a
// page at a time (an unchanged re-run of the index took two to three times its own work so). Four arenas and
// freed memory kept up to 64 MiB per arena make it land on warm memory; fewer arenas slow the parallel first index.
void tune_allocator() {
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(101);
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
shell::AppConfiguration create_context() {
  struct Job {
    std::optional<shell::AppConfiguration> config;
    bool panicked = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{8} * 1024 * 1024);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "create-context");
        try {
          j->config = shell::build_app_configuration();
        } catch (...) {
          j->panicked = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    fatal("unable to create thread with 8MiB stack: " + os_error_text(started));
  }
  pthread_join(thread, nullptr);
  if (job.panicked || !job.config) {
    std::cerr << "the generated application context panicked while it was being created" << std::endl;
    std::exit(101);
  }
  return std::move(*job.config);
}

// The program's own file, read once at start: after an update has renamed a new file over it, /proc/self/exe
// names the old, deleted one.
std::filesystem::path executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) fatal("failed to run Vesk Dashboard: cannot find its own executable: " + error.message());
  return path;
}

#if defined(VESK_AUTOMATION)
// The value of "--name=value" among the arguments, if given.
std::optional<std::string> argument_value(const std::vector<std::string>& args, std::string_view name) {
  const std::string prefix = std::string(name) + "=";
  for (const auto& arg : args) {
    if (arg.starts_with(prefix)) return arg.substr(prefix.size());
  }
  return std::nullopt;
}
#endif

// The updater's settings: the build's endpoint and the release key. The test build started with --automation
// also takes a test server's endpoint, CA file, public key and stall time from its arguments; other builds
// have no way to change them.
updater::UpdaterSettings updater_settings([[maybe_unused]] const std::vector<std::string>& args,
                                          [[maybe_unused]] bool automation) {
  updater::UpdaterSettings settings = updater::build_updater_settings();
#if defined(VESK_AUTOMATION)
  if (automation) {
    if (auto v = argument_value(args, "--test-update-endpoint")) settings.endpoint = *v;
    if (auto v = argument_value(args, "--test-update-ca")) settings.transport.ca_file = *v;
    if (auto v = argument_value(args, "--test-update-public-key")) settings.public_key = *v;
    if (auto v = argument_value(args, "--test-update-stall-seconds")) settings.transport.stall_seconds = std::stol(*v);
  }
#endif
  return settings;
}

bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

// How long one Show call may take before a later start asks again: a running program answers within
// milliseconds; one whose window thread is still busy starting or quitting does not answer at all.
constexpr std::chrono::milliseconds kShowCallWait{3000};

// Another program holds this data folder. A start at login asks nothing (the program is there already): it ends
// with 0. Any other start asks it to show its window and ends, or, when that program is quitting, takes over the
// lock it releases and goes on as the program of the folder (the lock is then in the result).
Result<instance::LaterStartEnd> hand_over(const std::filesystem::path& app_data, const std::string& bus_name,
                                          bool autostart) {
  if (autostart) return instance::LaterStartEnd{};
  // Read before GTK starts: it takes the variable out of the environment.
  shell::ShowRequest request(bus_name, shell::usable_startup_id(std::getenv("DESKTOP_STARTUP_ID")), kShowCallWait);
  instance::LaterStartProbes probes;
  probes.try_lock = [&app_data] { return instance::InstanceLock::acquire(app_data); };
  probes.ask = [&request] { return request.ask(); };
  probes.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  probes.now = [] { return std::chrono::steady_clock::now(); };
  return instance::hand_over_or_start(probes);
}

#if defined(VESK_AUTOMATION)
// A test build's "--name=<milliseconds>", or zero.
std::chrono::milliseconds argument_ms(const std::vector<std::string>& args, std::string_view name) {
  const auto value = argument_value(args, name);
  return std::chrono::milliseconds(value ? std::atoi(value->c_str()) : 0);
}
#endif

}  // namespace

// The setup hook: bootstrap (the window thread waits for it), shared state, tray, window.
Result<void> setup(shell::Shell& shell, Runtime& runtime, const std::optional<std::filesystem::path>& user_data_dir,
                   const std::optional<std::filesystem::path>& home_dir, std::chrono::milliseconds tray_wait) {
  bootstrap::AppHandle handle{user_data_dir, home_dir, &runtime, shell.event_emitter()};
  Result<app_state::AppState> state = fail(AppError::io("bootstrap did not run"));
  try {
    state = asio::co_spawn(runtime.executor(), bootstrap::bootstrap(std::move(handle)), asio::use_future).get();
  } catch (const std::exception& e) {
    return fail(AppError::io(std::string("bootstrap task failed: ") + e.what()));
  }
  if (!state) return fail(state.error());

  shell.dispatcher().manage(*state);
  const bool autostart = started_from_autostart();
  // The tray set-up talks to the session bus without blocking the loop; at login the panel may start after us,
  // so a launch with --autostart waits a while for a watcher before deciding.
  const auto wait = autostart ? tray_wait : std::chrono::milliseconds(0);
  shell.start_tray(*state, wait, [&shell, autostart](Result<void> tray) {
    if (!tray) {
      std::cerr << "tray setup failed: " << tray.error().display() << std::endl;
    } else if (autostart) {
      return;  // reachable through the tray only
    }
    auto shown = tray::show_dashboard(shell.window_host(), std::nullopt);
    if (!shown) {
      std::cerr << "error while running Vesk Dashboard: " << shown.error().display() << std::endl;
      shell.quit(1);
    }
  });
  return {};
}

int run() {
  tune_allocator();
  shell::AppConfiguration config = create_context();

  const auto args = process_arguments();
  std::optional<std::filesystem::path> user_data_dir;
  if (const char* dir = g_get_user_data_dir(); dir && dir[0] != '\0') user_data_dir = dir;
  std::optional<std::filesystem::path> home_dir;
  if (const char* dir = g_get_home_dir(); dir && dir[0] != '\0') home_dir = dir;
  const std::filesystem::path app_data =
      (user_data_dir ? *user_data_dir : std::filesystem::path(".")) / config.identifier;

  // One program per data folder. Without a data folder bootstrap fails anyway; a lock that cannot be had (a file
  // system without locks) leaves the start unguarded rather than impossible.
  std::optional<instance::InstanceLock> instance_lock;
  if (user_data_dir) {
    auto lock = instance::InstanceLock::acquire(app_data);
    if (lock && !lock->owned()) {
      auto end = hand_over(app_data, lock->bus_name(), started_from_autostart(args));
      if (!end) {
        lock = fail(end.error());
      } else if (!end->lock) {
        if (!end->line.empty()) std::cerr << end->line << std::endl;
        return end->exit_code;
      } else {
        lock = std::move(*end->lock);
      }
    }
    if (!lock) {
      std::cerr << "cannot tell whether Vesk Dashboard already runs: " << lock.error().display() << std::endl;
    } else {
      instance_lock = std::move(*lock);
    }
  }

  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) fatal("failed to run Vesk Dashboard: cannot open the display");

  shell::ShellOptions options;
#if defined(VESK_AUTOMATION)
  options.automation = has_argument("--automation");
#endif
  options.report_first_paint = env_flag("VESK_REPORT_FIRST_PAINT");
  options.console_to_stdout = env_flag("VESK_WEB_CONSOLE");
  options.argv = args;
  options.executable = executable_path();
  options.updater = updater_settings(args, options.automation);
  options.web_data_dir = app_data / "webview";
  options.web_cache_dir = std::filesystem::path(g_get_user_cache_dir()) / config.identifier;

  // How long a launch with --autostart waits for a status notifier watcher; test builds may shorten it. Test builds
  // may also hold the start before bootstrap (as a long migration does) and the quit after the loop (as work
  // still running does), so that a later start meets a program that is starting or quitting.
  std::chrono::milliseconds tray_wait(5000);
  std::chrono::milliseconds start_delay(0);
  std::chrono::milliseconds quit_delay(0);
#if defined(VESK_AUTOMATION)
  if (argument_value(args, "--tray-wait-ms")) tray_wait = argument_ms(args, "--tray-wait-ms");
  start_delay = argument_ms(args, "--start-delay-ms");
  quit_delay = argument_ms(args, "--quit-delay-ms");
#endif

  Runtime runtime;
  int exit_code = 0;
  {
    shell::Shell shell(config, runtime, std::move(options));
    std::optional<shell::InstanceService> instance_service;
    exit_code = shell.run([&] {
      std::this_thread::sleep_for(start_delay);
      auto ready = setup(shell, runtime, user_data_dir, home_dir, tray_wait);
      // A later start reaches this window only once it is set up.
      if (ready && instance_lock) {
        instance_service.emplace(instance_lock->bus_name(), [&shell](const std::string& startup_id) {
          return shell.show_for_another_start(startup_id);
        });
      }
      return ready;
    });
    // The quit has begun: nothing answers a later start any more, so the name goes at once and a later start
    // waits for the lock instead of for an answer.
    instance_service.reset();
    std::this_thread::sleep_for(quit_delay);
    // Tasks still running hold the state, and with it the shell's event emitter: stop them before the shell goes.
    runtime.stop();
  }
  return exit_code;
}

}  // namespace vesk::app_main

int main() {
  return vesk::app_main::run();
}
