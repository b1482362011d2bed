// The full index run: finds the two log roots, purges stale index data, indexes every log of each root with two
// files in flight, reports each step on the progress channel, rebuilds the last 90 days of daily activity and
// returns the run's counts. Blocking: the command runs it on a blocking worker.
#pragma once

#include <filesystem>

#include "core/app_error.h"
#include "core/channel.h"
#include "sessions/index_events.h"
#include "sessions/reader.h"
#include "store/pool.h"

namespace vesk::sessions::indexer {

inline constexpr std::int64_t kDailyActivityDays = 90;

// Messages, in order: started; per root sourceStarted then one fileIndexed / fileIndexError per file (in the
// order the files finished); app(daily_activity_updated) unless the rebuild failed; finished.
// Errors: Io (the walk, a refused message), Store (the purges, the project list, the unmatched count). A file
// that cannot be indexed is a fileIndexError, not an error of the run.
Result<SessionIndexSummary> index_all_sessions(const std::filesystem::path& home, store::Pool& pool,
                                               const ProgressSink& on_event, file_indexer::ReaderOptions limits = {});

}  // namespace vesk::sessions::indexer
