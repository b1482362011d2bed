// Single-project refresh: the build and store of one scan step, for a candidate the watcher names.
#include "scan/refresh.h"

#include <utility>

#include "scan/persistence.h"
#include "scan/service.h"

namespace vesk::scan::refresh {

asio::awaitable<Result<RefreshOutcome>> refresh_project(scan::ProjectCandidate candidate, store::Pool& pool) {
  auto built = co_await scan::parse_project(pool.runtime(), candidate);
  if (!built) co_return fail(built.error());
  RefreshOutcome outcome{built->snapshot.project_id, built->snapshot.project_name, !built->issues.empty()};
  scan::ProjectIdentity identity{outcome.project_id, outcome.project_name};
  auto stored = co_await scan::persistence::persist_snapshot(pool, std::move(candidate), std::move(identity),
                                                             std::move(built->snapshot));
  if (!stored) co_return fail(stored.error());
  outcome.project_id = std::move(*stored);  // derived when another folder holds the id
  co_return outcome;
}

}  // namespace vesk::scan::refresh
