// The watcher's pass over one changed session log.
#include "watcher/session_pass.h"

#include <algorithm>
#include <limits>

#include "core/events.h"
#include "sessions/file_indexer.h"
#include "sessions/indexer.h"
#include "sessions/matcher.h"
#include "store/daily_activity.h"

namespace vesk::watcher::runtime {

std::int64_t now_unix_millis(std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto sub_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
  const __int128 total = static_cast<__int128>(seconds.count()) * 1000 + sub_ms.count();
  if (total > static_cast<__int128>(std::numeric_limits<std::int64_t>::max())) return 0;
  return static_cast<std::int64_t>(total);
}

std::int64_t now_unix_millis() {
  return now_unix_millis(std::chrono::system_clock::now());
}

void index_changed_session_file(store::Pool& pool, const EventEmitter& emit, const std::filesystem::path& path,
                                store::SessionSource source) {
  auto roots = sessions::file_indexer::load_project_roots(pool);
  if (!roots) return;
  const sessions::matcher::ProjectMatcher matcher(std::move(*roots));
  auto outcome = sessions::file_indexer::index_file(pool, path, source, matcher);
  if (!outcome) return;
  const auto& written = outcome->written_sessions;
  for (const auto& session : written) {
    events::emit_app_event(emit, events::SessionNew{session.id, session.project_id});
  }
  // A row the file no longer gives (the log was emptied, shrunk or replaced) is gone from the lists, the charts and
  // the daily activity as well: the page reads again what it shows of that project, unless a written session of
  // the same project already told it to.
  for (const auto& session : outcome->removed_sessions) {
    const bool told =
        std::any_of(written.begin(), written.end(), [&](const auto& w) { return w.project_id == session.project_id; });
    if (!told) events::emit_app_event(emit, events::SessionNew{session.id, session.project_id});
  }
  if (written.empty() && outcome->removed_sessions.empty()) return;
  const std::int64_t now = now_unix_millis();
  auto rebuilt = pool.with_connection([&](store::Connection& db) {
    return store::daily_activity::rebuild_daily_activity_in_transaction(db, sessions::indexer::kDailyActivityDays, now);
  });
  if (rebuilt) events::emit_app_event(emit, events::DailyActivityUpdated{});
}

asio::awaitable<void> index_changed_session_files(app_state::AppState state, std::filesystem::path path,
                                                  store::SessionSource source) {
  // A session writer's turn: during a cache rebuild every session is without a project until the rebuild gives
  // them back, and a pass then would drop the row of a log whose project is not stored again yet.
  auto turn = co_await state.cache_turns->take(app_state::CacheTurns::Kind::SessionWrite);
  // A named closure: g++ 12 destroys a capturing lambda temporary inside a co_await expression twice.
  auto work = [pool = state.pool, emit = state.emit, path = std::move(path), source]() -> Result<void> {
    index_changed_session_file(*pool, emit, path, source);
    return {};
  };
  (void)co_await state.runtime->blocking(std::move(work));
}

}  // namespace vesk::watcher::runtime
