// The full index run: finds the two log roots, purges stale index data, indexes every log of each root with two
// files in flight, reports each step on the progress channel, rebuilds the last 90 days of daily activity and
// returns the run's counts. Blocking: the command runs it on a blocking worker.
// The roots are the two agents' log folders under the home folder; the walk below one lists its `.jsonl` files.
// Links are never followed (a link to a log tree would index it twice) and folders named "index" are not entered
// (Codex keeps its own index there, not sessions).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/app_error.h"
#include "core/channel.h"
#include "sessions/file_indexer.h"
#include "sessions/index_events.h"
#include "store/pool.h"
#include "store/session_source.h"

namespace vesk::sessions::indexer {

struct SessionLogRoot {
  std::filesystem::path path;
  store::SessionSource source = store::SessionSource::Claude;
  friend bool operator==(const SessionLogRoot&, const SessionLogRoot&) = default;
};

// `home`/.claude/projects (claude) then `home`/.codex/sessions (codex), each only when it is a directory
// (following links). Never fails.
std::vector<SessionLogRoot> existing_session_roots(const std::filesystem::path& home);

// Appends every `.jsonl` file below `folder`, depth first in listing order. Errors: Io with the system's text for
// the first folder that cannot be listed (the walk stops there).
Result<void> collect_session_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// The files below `root`, sorted component by component (so a/b.jsonl sorts before a-b/x.jsonl). Errors: the
// walk's; nothing partial is returned.
Result<std::vector<std::filesystem::path>> list_session_files(const std::filesystem::path& root);

inline constexpr std::int64_t kDailyActivityDays = 90;

// Messages, in order: started; per root sourceStarted then one fileIndexed / fileIndexError per file (in the
// order the files finished); app(daily_activity_updated) unless the rebuild failed; finished.
// Errors: Io (the walk, a refused message), Store (the purges, the project list, the unmatched count). A file
// that cannot be indexed is a fileIndexError, not an error of the run.
Result<SessionIndexSummary> index_all_sessions(const std::filesystem::path& home, store::Pool& pool,
                                               const ProgressSink& on_event, file_indexer::ReaderOptions limits = {});

}  // namespace vesk::sessions::indexer
