// The fan-out of a full index run over one root's files: two files are parsed at a time, in walk order, and their
// writes go to one writer that groups whatever is waiting into a single transaction (each file under its own
// savepoint), so a run over thousands of small logs does not pay one commit per file. Results come back in the
// order their writes completed.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "core/app_error.h"
#include "sessions/file_indexer.h"
#include "sessions/matcher.h"
#include "sessions/records.h"
#include "store/pool.h"

namespace vesk::sessions::parallel {

inline constexpr std::size_t kFilesInFlight = 2;

struct FileResult {
  std::filesystem::path path;  // empty when the file's task ended by an exception
  Result<FileIndexOutcome> result;
};

// Indexes `files` (blocking; call it off the asynchronous threads). One result per file; never fails as a whole.
std::vector<FileResult> index_files_in_parallel(std::span<const std::filesystem::path> files, store::Pool& pool,
                                                const matcher::ProjectMatcher& matcher, store::SessionSource source,
                                                file_indexer::ReaderOptions limits = {});

}  // namespace vesk::sessions::parallel
