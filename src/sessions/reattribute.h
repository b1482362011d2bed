// Re-attribution of stored sessions that have no project, run by the cache rebuild after its scan. It reads no
// log file: a session goes to the FIRST root (list order, most recently active project first) whose folder holds
// its `cwd` as a text prefix, or, for Claude Code, whose "/"→"-" encoding is a piece of the log's path.
#pragma once

#include <cstdint>
#include <vector>

#include "core/app_error.h"
#include "sessions/project_root.h"
#include "store/connection.h"

namespace vesk::sessions::repo {

// Assigns every session row whose `project_id` is null to the first matching root and stamps `updated_at` with
// `now_seconds`. All updates are one transaction (all or nothing). Returns the number of update statements run
// (a row another writer attributed meanwhile is counted but left alone).
// Errors: Store (SQLite's message, or "unknown session source: …" for a bad stored row); nothing is changed then.
Result<std::int64_t> reattribute_unmatched_sessions(store::Connection& db, const std::vector<ProjectRoot>& roots,
                                                    std::int64_t now_seconds);

}  // namespace vesk::sessions::repo
