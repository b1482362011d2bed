// Bootstrap steps, each awaited before the next. File-system work runs as blocking tasks, SQL on pooled
// connections; the only retry is the one recreation of a cache that a newer schema wrote.
#include "app/bootstrap.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "commands/launch_at_login.h"
#include "settings/input.h"
#include "settings/settings.h"
#include "store/local_time.h"
#include "store/migrations.h"
#include "store/private_files.h"
#include "tray/service.h"
#include "watcher/service.h"

namespace vesk::bootstrap {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::filesystem::path with_extension(std::filesystem::path path, std::string_view extension) {
  path.replace_extension(extension);
  return path;
}

// The same error with one more line, its kind and cause kept.
AppError with_line(const AppError& error, std::string_view line) {
  std::string message = error.message();
  if (!message.ends_with('\n')) message += '\n';
  message += line;
  AppError out = error.kind() == AppError::Kind::Io ? AppError::io(std::move(message), error.code())
                                                    : AppError::store(std::move(message), error.code());
  if (error.code() == AppError::Code::Os) return std::move(out).with_os_error(error.os_error());
  return out;
}

}  // namespace

// A cache that cannot be opened stops every start alike, so the message says which file it is and the way out
// that fits the cause. The files are left where they are: only their owner decides to give up what they hold.
std::optional<std::string> cache_way_out(const AppError& error, const std::filesystem::path& cache_path) {
  const std::string file = "The cache file " + settings::display_path(cache_path);
  if (error.code() == AppError::Code::Unreadable) {
    return file +
           " cannot be read. To start again, move it away (with cache.db-wal and cache.db-shm beside it, if there): a "
           "new cache is then built from the scanned folders and session logs, and the settings it held are lost.";
  }
  if (error.code() != AppError::Code::Os) return std::nullopt;
  const std::string cause = file + " cannot be opened: " + os_error_text(error.os_error()) + ". ";
  switch (error.os_error()) {
    case EACCES:
    case EPERM:
    case EROFS:
      return cause +
             "It, its folder or cache.db-wal and cache.db-shm beside it may belong to another user (as after a start "
             "with sudo) or may not be written: make them yours again, readable and writable by you, then start "
             "again. Nothing was moved or deleted.";
    case EIO:
      return cause +
             "The disk or file system that holds it reported an error: check that it is there and sound (a removed "
             "drive, a network folder that went away, a failing disk), then start again. Nothing was moved or "
             "deleted.";
    default: return std::nullopt;
  }
}

bool is_newer_schema_error(const AppError& error) {
  return error.code() == AppError::Code::SchemaTooNew ||
         error.display().find(store::kSchemaTooNewText) != std::string::npos;
}

asio::awaitable<Result<void>> remove_cache_files(std::filesystem::path cache_path, Runtime& runtime) {
  // Closures handed to blocking() capture by reference: g++ 12 destroys a by-value capture with a destructor twice
  // when the closure is a coroutine's argument. The frame's locals outlive the await.
  co_return co_await runtime.blocking([&]() -> Result<void> {
    for (const auto& path : {cache_path, with_extension(cache_path, "db-wal"), with_extension(cache_path, "db-shm")}) {
      std::error_code ec;
      std::filesystem::remove(path, ec);  // a missing file is not an error for remove()
      if (ec) return fail(AppError::io("cannot delete " + settings::display_path(path) + ": " + ec.message()));
    }
    return {};
  });
}

asio::awaitable<Result<std::shared_ptr<store::Pool>>> open_cache_store(std::filesystem::path cache_path,
                                                                       Runtime& runtime) {
  auto pool = store::Pool::create(cache_path, runtime);
  auto migrated = co_await store::run_migrations(*pool);
  if (migrated) co_return pool;
  if (!is_newer_schema_error(migrated.error())) co_return fail(migrated.error());

  // Written by a newer program: this one cannot read it, and it is only a cache. Start over once.
  pool.reset();
  auto removed = co_await remove_cache_files(cache_path, runtime);
  if (!removed) co_return fail(removed.error());
  auto fresh = store::Pool::create(cache_path, runtime);
  auto remigrated = co_await store::run_migrations(*fresh);
  if (!remigrated) co_return fail(remigrated.error());
  co_return fresh;
}

namespace {

asio::awaitable<Result<app_state::AppState>> prepare_runtime_steps(std::filesystem::path app_data_dir,
                                                                   std::filesystem::path home_dir, Runtime& runtime,
                                                                   EventEmitter emit) {
  // The folder holds the cache and the web view's storage: 0700, narrowed when an earlier start left it wider.
  auto created = co_await runtime.blocking([&]() -> Result<void> { return store::make_private_folder(app_data_dir); });
  if (!created) co_return fail(created.error());

  auto cache_path = app_data_dir / "cache.db";
  auto pool = co_await open_cache_store(cache_path, runtime);
  if (!pool) co_return fail(pool.error());

  // The stored local days and hours of the sessions follow the zone of this run, whatever zone wrote them.
  // A named closure: g++ 12 destroys a capturing lambda temporary inside a co_await expression twice.
  auto check_zone = [now = settings::now_unix_seconds()](store::Connection& db) {
    return store::local_time::refresh_if_zone_changed(db, now);
  };
  auto zone_checked = co_await (*pool)->run(std::move(check_zone));
  if (!zone_checked) co_return fail(zone_checked.error());

  auto settings = co_await settings::load_settings(**pool, home_dir);
  if (!settings) co_return fail(settings.error());

  auto ready = co_await runtime.blocking([&]() -> Result<bool> {
    std::error_code ec;
    auto st = std::filesystem::status(cache_path, ec);
    return !ec && std::filesystem::exists(st);
  });
  if (!ready) co_return fail(ready.error());

  app_state::BootStatus status;
  status.app_data_dir = settings::display_path(app_data_dir);
  status.cache_path = settings::display_path(cache_path);
  status.cache_ready = *ready;

  auto journal_mode = co_await store::read_journal_mode(**pool);
  if (!journal_mode) co_return fail(journal_mode.error());
  status.wal_enabled = equals_ignoring_ascii_case(*journal_mode, "wal");

  auto version = co_await store::read_user_version(**pool);
  if (!version) co_return fail(version.error());
  status.migrations_applied = *version;
  status.settings_initialized = true;

  co_return app_state::AppState::create(std::move(*pool), std::move(home_dir), std::move(app_data_dir),
                                        std::move(cache_path), std::move(status), runtime, std::move(emit));
}

}  // namespace

asio::awaitable<Result<app_state::AppState>> prepare_runtime(std::filesystem::path app_data_dir,
                                                             std::filesystem::path home_dir, Runtime& runtime,
                                                             EventEmitter emit) {
  const auto cache_path = app_data_dir / "cache.db";
  auto state = co_await prepare_runtime_steps(std::move(app_data_dir), std::move(home_dir), runtime, std::move(emit));
  if (!state) {
    if (auto way_out = cache_way_out(state.error(), cache_path)) co_return fail(with_line(state.error(), *way_out));
  }
  co_return state;
}

asio::awaitable<Result<app_state::AppState>> bootstrap(AppHandle app, std::optional<std::filesystem::path> config_dir) {
  if (!app.user_data_dir) co_return fail(AppError::io("no user data folder is known for this user"));
  if (!app.home_dir) co_return fail(AppError::io("no home folder is known for this user"));

  auto state =
      co_await prepare_runtime(*app.user_data_dir / kAppIdentifier, *app.home_dir, *app.runtime, std::move(app.emit));
  if (!state) co_return fail(state.error());
  if (!config_dir) config_dir = commands::user_config_dir(*app.home_dir);
  state->launch_at_login =
      std::make_shared<const commands::LaunchAtLogin>(commands::LaunchAtLogin::for_current_process(*config_dir));

  state->request_tray_refresh = [](const app_state::AppState& s) { tray::service::request_tray_refresh(s); };
  auto started = co_await watcher::service::start_watcher(*state);
  if (!started) co_return fail(started.error());
  co_return std::move(*state);
}

}  // namespace vesk::bootstrap
