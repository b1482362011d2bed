// The scan commands: orchestration only; the loop lives in the scanner (scan/service.h), the rows in the project
// repository.
#include "commands/scan.h"

#include <string>
#include <utility>
#include <vector>

#include "scan/service.h"
#include "sessions/project_root.h"
#include "sessions/repo.h"
#include "settings/input.h"
#include "store/project_repo.h"

namespace vesk::commands::scan {

// commands::settings is the settings commands; the settings service is the one meant here.
namespace app_settings = ::vesk::settings;

asio::awaitable<Result<std::vector<std::filesystem::path>>> load_scan_roots(store::Pool& pool,
                                                                            const std::filesystem::path& home) {
  auto loaded = co_await app_settings::load_settings(pool, home);
  if (!loaded) co_return fail(loaded.error());
  // The settings load no longer refuses stored roots (so the settings view stays usable); a scan must.
  if (auto valid = app_settings::validate_scan_roots(loaded->scan_roots, home); !valid) co_return fail(valid.error());
  std::vector<std::filesystem::path> roots;
  roots.reserve(loaded->scan_roots.size());
  for (const auto& root : loaded->scan_roots) roots.push_back(app_settings::expand_home(root, home));
  co_return roots;
}

asio::awaitable<Result<ScanSummary>> run_scan(store::Pool& pool, std::filesystem::path home, ProgressSink on_event) {
  auto roots = co_await load_scan_roots(pool, home);
  if (!roots) co_return fail(roots.error());
  co_return co_await ::vesk::scan::scan_all_roots(std::move(*roots), std::move(home), pool, std::move(on_event));
}

asio::awaitable<Result<ScanSummary>> scan_projects(store::Pool& pool, std::filesystem::path home,
                                                   ProgressSink on_event) {
  co_return co_await run_scan(pool, std::move(home), std::move(on_event));
}

asio::awaitable<Result<void>> clear_project_tables(store::Pool& pool) {
  co_return co_await pool.run([](store::Connection& db) { return store::project_repo::clear_cache(db); });
}

asio::awaitable<Result<void>> reattribute_after_rebuild(store::Pool& pool, std::int64_t now_seconds) {
  co_return co_await pool.run([now_seconds](store::Connection& db) -> Result<void> {
    auto projects = VESK_TRY(store::project_repo::list_projects(db));
    std::vector<sessions::ProjectRoot> roots;
    roots.reserve(projects.size());
    for (auto& p : projects) roots.push_back(sessions::ProjectRoot{std::move(p.id), std::move(p.root_path)});
    VESK_TRY(sessions::repo::reattribute_unmatched_sessions(db, roots, now_seconds));
    return {};
  });
}

asio::awaitable<Result<ScanSummary>> rebuild_cache(store::Pool& pool, std::filesystem::path home,
                                                   ProgressSink on_event) {
  // Every stored root is checked before anything is cleared: a bad root leaves the cache as it was.
  auto roots = co_await load_scan_roots(pool, home);
  if (!roots) co_return fail(roots.error());
  if (auto cleared = co_await clear_project_tables(pool); !cleared) co_return fail(cleared.error());
  auto summary = co_await ::vesk::scan::scan_all_roots(std::move(*roots), std::move(home), pool, std::move(on_event));
  // Once cleared, the sessions go back to whatever projects are stored, even when the scan failed part way.
  auto reattributed = co_await reattribute_after_rebuild(pool, app_settings::now_unix_seconds());
  if (!summary) co_return fail(summary.error());
  if (!reattributed) co_return fail(reattributed.error());
  co_return summary;
}

}  // namespace vesk::commands::scan
