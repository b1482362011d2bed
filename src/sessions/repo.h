// The session store: all SQL of the indexer over `sessions`, `session_index_state` and the totals a resumed pass
// merges into (`session_index_totals`, one row per resume point, deleted with it), and the re-attribution of
// sessions without a project after a cache rebuild. Every function takes a connection the caller checked out;
// statements are fixed texts with numbered parameters.
// A file's rows are written together with its resume point, and only when that resume point is still the one the
// pass started from, so two passes over one file (a full run and the watcher) can never merge the same lines twice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "sessions/project_root.h"
#include "sessions/records.h"
#include "store/connection.h"

namespace vesk::sessions::repo {

// The largest token count stored in one column of a session (about 1.1 trillion, far above any real session).
// The dashboard's reads add the four token columns of a session and then those of all sessions of a day, a
// project or all time in SQL; with every stored count within ±2^40 no such sum of up to two million sessions can
// leave the signed 64-bit range, so one absurd figure in a log cannot turn those sums into floating point.
inline constexpr std::int64_t kMaxStoredTokens = std::int64_t{1} << 40;

// `count` clamped to [-kMaxStoredTokens, kMaxStoredTokens]; none stays none.
std::optional<std::int64_t> stored_token_count(std::optional<std::int64_t> count);

// Row decoders: the fifteen session columns (id … index_error) and the eleven state columns (source_path …
// last_error, then the file's identity: file_device, file_inode, file_change_ns, offset_hash) at positions 0.. of
// `row`. Errors: Store (a column of the wrong type, an unknown source text).
Result<SessionRecord> map_session_row(const store::Statement& row);
Result<SessionIndexState> map_index_state_row(const store::Statement& row);

Result<std::optional<SessionIndexState>> get_index_state(store::Connection& db, std::string_view source_path);
// Every resume point of one source, keyed by source_path (one query instead of one per file).
Result<std::unordered_map<std::string, SessionIndexState>> list_index_states(store::Connection& db,
                                                                             store::SessionSource source);
Result<std::optional<SessionRecord>> get_session(store::Connection& db, std::string_view id);
// The session row of a log file (a file has at most one after any write; the first by id otherwise).
Result<std::optional<SessionRecord>> get_session_by_source_path(store::Connection& db, std::string_view source_path);
// The totals of a log file's lines before `offset` (`session_index_totals`), kept for every file whether or not its
// session has a project: none when the file has none for exactly that offset. The record has no project.
Result<std::optional<SessionRecord>> get_index_totals(store::Connection& db, std::string_view source_path,
                                                      std::int64_t offset);

// INSERT … ON CONFLICT(id) DO UPDATE: an existing row keeps its created_at; `now` fills created_at/updated_at.
Result<void> upsert_session(store::Connection& db, const SessionRecord& session, std::int64_t now);

// The stored resume point a pass started from: its offset, the file size and the identity recorded with it.
struct StateStamp {
  std::int64_t offset = 0;
  std::int64_t file_size = 0;
  std::optional<FileIdentity> identity = std::nullopt;
  friend bool operator==(const StateStamp&, const StateStamp&) = default;
};
StateStamp stamp_of(const SessionIndexState& state);

// Everything one pass writes for one log file.
struct FileWrite {
  std::vector<SessionRecord> sessions;     // the file's rows after the write (0 or 1)
  SessionIndexState state;                 // its new resume point
  std::optional<StateStamp> started_from;  // the stored state the pass read; absent when the file had none
  // The session every line before the new resume point holds, attributed or not: what the next pass merges into.
  // Absent: not known, and the file's stored totals are dropped.
  std::optional<SessionRecord> totals = std::nullopt;
  // Only the resume point is stored (its identity filled in or brought up to date); the file's rows and totals stay.
  bool state_only = false;
};

enum class WriteStatus {
  Written,
  // Another pass wrote this file after this one read its state; nothing was written and the caller reads again.
  Superseded,
};

// One file in its own transaction (BEGIN IMMEDIATE, so the check and the write see the same state): when the
// stored state still matches `started_from`, deletes every session row of the file's source_path, upserts the
// sessions, the state and the totals (or drops stored totals when the write has none); a `state_only` write
// upserts the state alone. When the write commits and `removed` is given, it holds the deleted rows that the write
// did not put back under the same project (a log emptied, shrunk or replaced at its path): whoever shows that
// project's sessions or the daily activity has to read again. Errors: Store; nothing of the file changes then.
Result<WriteStatus> replace_file_sessions(store::Connection& db, const FileWrite& write, std::int64_t now,
                                          std::vector<WrittenSession>* removed = nullptr);

// Several files in one transaction, each under its own savepoint: a file whose statements fail is rolled back
// alone and reported in its slot. The outer error (BEGIN or COMMIT failed) means none was written.
Result<std::vector<Result<WriteStatus>>> replace_files_sessions(store::Connection& db,
                                                                std::span<const FileWrite> writes, std::int64_t now);

// Purges before a full run; single statements, each atomic. They return the number of rows deleted.
Result<std::int64_t> delete_unmatched_sessions(store::Connection& db);
Result<std::int64_t> delete_orphan_index_states(store::Connection& db);
// Codex files whose session counted messages but no tokens lose their resume point (read again from byte 0).
Result<std::int64_t> forget_codex_files_without_tokens(store::Connection& db);
// Session rows and states of `folder` itself and of every path below it ("/" separated); one transaction.
// Returns the number of session rows deleted.
Result<std::int64_t> delete_sessions_under_path(store::Connection& db, std::string_view folder);
// Empties both tables without a transaction of its own (the caller runs it inside one); the totals go with the
// states. Returns (session rows deleted, index states deleted).
Result<std::pair<std::int64_t, std::int64_t>> clear_session_index(store::Connection& db);
Result<std::int64_t> count_unmatched_sessions(store::Connection& db);

// The lookup of a file's rows by source_path (every write deletes by it) needs an index the schema does not
// declare; without it each write scans the whole table. Idempotent and cheap when the index exists.
Result<void> ensure_source_path_index(store::Connection& db);

// Re-attribution after a cache rebuild. It reads no log file: a session goes to the FIRST root (list order, most
// recently active project first) whose folder holds its `cwd` as a text prefix, or, for Claude Code, whose
// "/"→"-" encoding is a piece of the log's path.
// Assigns every session row whose `project_id` is null to the first matching root and stamps `updated_at` with
// `now_seconds`. All updates are one transaction (all or nothing). Returns the number of update statements run
// (a row another writer attributed meanwhile is counted but left alone).
// Errors: Store (SQLite's message, or "unknown session source: …" for a bad stored row); nothing is changed then.
Result<std::int64_t> reattribute_unmatched_sessions(store::Connection& db, const std::vector<ProjectRoot>& roots,
                                                    std::int64_t now_seconds);

}  // namespace vesk::sessions::repo
