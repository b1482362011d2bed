// Bootstrap: turns a starting process into a running system. It creates the application data folder, opens the
// SQLite cache (recreating it once when a newer program wrote it), makes sure the settings row exists, records
// what it found in the BootStatus, builds the AppState and starts the watcher. The first error ends the launch.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app_state/app_state.h"
#include "core/app_error.h"
#include "core/channel.h"
#include "core/runtime.h"
#include "store/pool.h"

namespace vesk::bootstrap {

// Names the application data folder inside the user's data folder.
inline constexpr std::string_view kAppIdentifier = "com.tolvane.vesk-dashboard";

// What the shell hands bootstrap: its two folder lookups (none when the system has no such folder), the
// runtime, and the event emitter the state will carry.
struct AppHandle {
  std::optional<std::filesystem::path> user_data_dir;  // the per-user data folder ($XDG_DATA_HOME)
  std::optional<std::filesystem::path> home_dir;
  Runtime* runtime = nullptr;
  EventEmitter emit;
};

// The whole start-up: folders, prepare_runtime, the launch-at-login object, watcher start. `config_dir` is the
// user's configuration folder, which holds autostart/ (none: $XDG_CONFIG_HOME, else <home>/.config; tests give
// a temporary one). Errors: Io for a missing folder, else the first error of the steps.
asio::awaitable<Result<app_state::AppState>> bootstrap(AppHandle app,
                                                       std::optional<std::filesystem::path> config_dir = std::nullopt);

// Creates the data folder, opens the migrated cache, loads (or initialises) the settings, reads the boot status
// and builds the state. Errors: Io (folder, blocking task), Store (pool, migrations, settings, pragmas). A cache
// that cannot be opened for a cause the user can act on (cache_way_out) fails with the error's text followed by a
// line naming the file and the way out; the files are left as they were.
asio::awaitable<Result<app_state::AppState>> prepare_runtime(std::filesystem::path app_data_dir,
                                                             std::filesystem::path home_dir, Runtime& runtime,
                                                             EventEmitter emit);

// A pool over a cache at the current schema. A cache written by a newer schema is deleted (with its side files)
// and created once more; any other migration failure leaves the file as it was.
asio::awaitable<Result<std::shared_ptr<store::Pool>>> open_cache_store(std::filesystem::path cache_path,
                                                                       Runtime& runtime);

// Deletes cache.db, cache.db-wal and cache.db-shm in that order; missing files are skipped, the first other
// failure stops with Io.
asio::awaitable<Result<void>> remove_cache_files(std::filesystem::path cache_path, Runtime& runtime);

// The line that names the cache file and the way out, for a cause the user can act on: a file SQLite cannot read
// (not a database, or damaged: move it away and start afresh), one this user may not open or write (another
// user's, read-only: permissions), an I/O error (the disk). None for any other failure.
std::optional<std::string> cache_way_out(const AppError& error, const std::filesystem::path& cache_path);

// True for the migration runner's refusal of a newer schema: its code is SchemaTooNew. An error from elsewhere
// whose display text contains "migration number that is too high" counts too, the test the cache's contract names.
bool is_newer_schema_error(const AppError& error);

}  // namespace vesk::bootstrap
