// The session-index commands. Closures handed to co_await are named locals: g++ 12 destroys a capturing lambda
// temporary inside a co_await expression twice.
#include "commands/sessions_index.h"

#include "core/clock.h"
#include "sessions/indexer.h"
#include "sessions/repo.h"
#include "store/daily_activity.h"

namespace vesk::commands::sessions {

asio::awaitable<Result<vesk::sessions::SessionIndexSummary>> index_sessions(store::Pool& pool,
                                                                            std::filesystem::path home,
                                                                            ProgressSink on_event,
                                                                            app_state::CacheTurns& turns) {
  // Held in the coroutine frame until the blocking work has returned, so the turn covers the whole
  // index run and not just its start.
  auto turn = co_await turns.take(app_state::CacheTurns::Kind::SessionWrite);
  // The closure owns a share of the pool, so the worker's reference stays valid for as long as the
  // closure lives.
  auto work = [shared = pool.shared_from_this(), home = std::move(home), on_event = std::move(on_event)]() {
    return vesk::sessions::indexer::index_all_sessions(home, *shared, on_event);
  };
  co_return co_await pool.runtime().blocking(std::move(work));
}

Result<vesk::sessions::ClearSessionIndexResult> clear_session_index_job(store::Connection& db, std::int64_t now_ms) {
  // Each VESK_TRY below returns early on failure, leaving the transaction uncommitted, so a failed
  // recomputation also undoes the clear.
  auto tx = VESK_TRY(store::Transaction::begin(db));
  auto cleared = VESK_TRY(vesk::sessions::repo::clear_session_index(db));
  // Runs after the clear on the same connection, so it counts from the emptied tables, and before
  // the commit, so other connections don't see an empty index beside old daily figures.
  VESK_TRY(store::daily_activity::rebuild_daily_activity(db, vesk::sessions::indexer::kDailyActivityDays, now_ms));
  VESK_TRY(tx.commit());
  return vesk::sessions::ClearSessionIndexResult{cleared.first, cleared.second};
}

asio::awaitable<Result<vesk::sessions::ClearSessionIndexResult>> clear_session_index(store::Pool& pool) {
  // Read before the job is queued, so the daily window is fixed by the time of the call, not by
  // when a connection becomes free.
  const std::int64_t now = now_unix_millis();
  auto work = [now](store::Connection& db) { return clear_session_index_job(db, now); };
  co_return co_await pool.run(std::move(work));
}

}  // namespace vesk::commands::sessions
