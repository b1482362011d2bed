// Per-file indexing: brings one session log up to date in the cache. The stored resume point says where the last
// pass stopped; only the bytes after it are read, merged into the session already stored for the file, attributed,
// and written with the new resume point in one transaction. A session that belongs to no project is not kept.
// Planning (read, parse, decide, attribute) is separate from writing so that a full run can group the writes of
// many files into one transaction; a write is refused when another pass wrote the file meanwhile, and the file
// is then planned again from the new resume point.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app_error.h"
#include "sessions/matcher.h"
#include "sessions/reader.h"
#include "sessions/records.h"
#include "sessions/repo.h"
#include "store/pool.h"

namespace vesk::sessions::file_indexer {

// Every stored project as a ProjectRoot, in the project list's order (latest activity first). Errors: Store.
Result<std::vector<ProjectRoot>> load_project_roots(store::Connection& db);
Result<std::vector<ProjectRoot>> load_project_roots(store::Pool& pool);

// What one pass decided for one file.
struct FilePlan {
  std::optional<repo::FileWrite> write;  // absent: nothing changed, nothing is written
  bool live_partial = false;
};

// The resume points of one root read in one query before its files are planned. A point that changes afterwards
// only makes that file's write be refused and planned again from the stored state.
using StateSnapshot = std::unordered_map<std::string, SessionIndexState>;

// True when `path` is a regular file whose length is the offset `snapshot` stores for it: a pass would find nothing
// after that offset, so it needs no pass at all (one lstat).
bool unchanged_since(const StateSnapshot& snapshot, const std::filesystem::path& path);

// Reads the stored state (from `snapshot` when given) and, for a resumed file, the stored session on pooled
// connections (one at a time, none held while parsing), parses the new part of the file and decides what to
// write. Errors: Store (database), Io (the file).
Result<FilePlan> plan_file(store::Pool& pool, const std::filesystem::path& path, store::SessionSource source,
                           const matcher::ProjectMatcher& matcher, ReaderOptions limits = {},
                           const StateSnapshot* snapshot = nullptr);

// The outcome to report for a plan: its sessions when `written`, none otherwise.
FileIndexOutcome outcome_of(const FilePlan& plan, bool written);

// plan_file, then the write in its own transaction; planned again (a few times at most) when another pass over the
// same file wrote first.
Result<FileIndexOutcome> index_file(store::Pool& pool, const std::filesystem::path& path, store::SessionSource source,
                                    const matcher::ProjectMatcher& matcher, ReaderOptions limits = {});

}  // namespace vesk::sessions::file_indexer
