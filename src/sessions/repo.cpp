// The session store's SQL.
#include "sessions/repo.h"

#include <algorithm>
#include <string>

#include "store/bulk_update.h"
#include "store/local_time.h"
#include "store/session_totals.h"

namespace vesk::sessions::repo {

namespace {

using store::Connection;
using store::Statement;

constexpr std::string_view kSessionColumns =
    "id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, duration_ms, "
    "message_count, tokens_in, tokens_out, model, attribution_method, index_error";

constexpr std::string_view kStateColumns =
    "source_path, source, file_size, file_mtime, last_parsed_byte_offset, live_partial, last_error";

std::string select_sessions(std::string_view where) {
  std::string sql = "SELECT ";
  sql += kSessionColumns;
  sql += " FROM sessions ";
  sql += where;
  return sql;
}

Result<std::int64_t> run_counting(Connection& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->run(); !r) return fail(r.error());
  return db.changes();
}

// The local calendar fields are computed from ?7 (started_at) in the statement itself, by SQLite, as the readers
// expect them.
const std::string& upsert_session_sql() {
  static const std::string sql =
      "INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, "
      "duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, index_error, created_at, "
      "updated_at, local_day, local_hour, local_wday) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
      "?13, ?14, ?15, ?16, ?16, " +
      store::local_time::fields_of("?7") +
      ") "
      "ON CONFLICT(id) DO UPDATE SET source = excluded.source, source_path = excluded.source_path, "
      "source_session_id = excluded.source_session_id, project_id = excluded.project_id, cwd = excluded.cwd, "
      "started_at = excluded.started_at, ended_at = excluded.ended_at, duration_ms = excluded.duration_ms, "
      "message_count = excluded.message_count, tokens_in = excluded.tokens_in, tokens_out = excluded.tokens_out, "
      "model = excluded.model, attribution_method = excluded.attribution_method, "
      "index_error = excluded.index_error, updated_at = excluded.updated_at, local_day = excluded.local_day, "
      "local_hour = excluded.local_hour, local_wday = excluded.local_wday";
  return sql;
}

void bind_session(Statement& stmt, const SessionRecord& s, std::int64_t now) {
  stmt.bind(1, s.id)
      .bind(2, source_text(s.source))
      .bind(3, s.source_path)
      .bind(4, s.source_session_id)
      .bind(5, s.project_id)
      .bind(6, s.cwd)
      .bind(7, s.started_at)
      .bind(8, s.ended_at)
      .bind(9, s.duration_ms)
      .bind(10, s.message_count)
      .bind(11, stored_token_count(s.tokens_in))
      .bind(12, stored_token_count(s.tokens_out))
      .bind(13, s.model)
      .bind(14, s.attribution_method)
      .bind(15, s.index_error)
      .bind(16, now);
}

// The statements of a file write, prepared once and reused for every file of a batch: preparing them per file
// cost more than running them.
class FileWriter {
 public:
  static Result<FileWriter> prepare(Connection& db) {
    auto stamp =
        db.prepare("SELECT last_parsed_byte_offset, file_size FROM session_index_state WHERE source_path = ?1");
    if (!stamp) return fail(stamp.error());
    auto del = db.prepare("DELETE FROM sessions WHERE source_path = ?1");
    if (!del) return fail(del.error());
    auto session = db.prepare(upsert_session_sql());
    if (!session) return fail(session.error());
    auto state = db.prepare(
        "INSERT INTO session_index_state (source_path, source, file_size, file_mtime, last_parsed_byte_offset, "
        "live_partial, last_error, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(source_path) DO UPDATE SET source = excluded.source, file_size = excluded.file_size, "
        "file_mtime = excluded.file_mtime, last_parsed_byte_offset = excluded.last_parsed_byte_offset, "
        "live_partial = excluded.live_partial, last_error = excluded.last_error, updated_at = excluded.updated_at");
    if (!state) return fail(state.error());
    return FileWriter(std::move(*stamp), std::move(*del), std::move(*session), std::move(*state));
  }

  // The write of one file inside a transaction the caller holds: only when the stored state is still the one
  // the pass started from.
  Result<WriteStatus> write(const FileWrite& write, std::int64_t now) {
    stamp_.reset();
    stamp_.bind(1, write.state.source_path);
    auto row = stamp_.step();
    if (!row) return fail(row.error());
    std::optional<StateStamp> stored;
    if (*row) {
      auto offset = stamp_.checked_int64(0);
      if (!offset) return fail(offset.error());
      auto size = stamp_.checked_int64(1);
      if (!size) return fail(size.error());
      stored = StateStamp{*offset, *size};
    }
    stamp_.reset();
    if (stored != write.started_from) return WriteStatus::Superseded;

    delete_.reset();
    delete_.bind(1, write.state.source_path);
    if (auto r = delete_.run(); !r) return fail(r.error());
    for (const auto& session : write.sessions) {
      session_.reset();
      bind_session(session_, session, now);
      if (auto r = session_.run(); !r) return fail(r.error());
    }
    const SessionIndexState& st = write.state;
    state_.reset();
    state_.bind(1, st.source_path)
        .bind(2, source_text(st.source))
        .bind(3, st.file_size)
        .bind(4, st.file_mtime)
        .bind(5, st.last_parsed_byte_offset)
        .bind(6, st.live_partial ? 1 : 0)
        .bind(7, st.last_error)
        .bind(8, now);
    if (auto r = state_.run(); !r) return fail(r.error());
    return WriteStatus::Written;
  }

 private:
  FileWriter(Statement stamp, Statement del, Statement session, Statement state)
      : stamp_(std::move(stamp)), delete_(std::move(del)), session_(std::move(session)), state_(std::move(state)) {}
  Statement stamp_;
  Statement delete_;
  Statement session_;
  Statement state_;
};

std::int64_t utf8_length(std::string_view text) {
  std::int64_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::optional<std::int64_t> stored_token_count(std::optional<std::int64_t> count) {
  if (!count) return count;
  return std::clamp(*count, -kMaxStoredTokens, kMaxStoredTokens);
}

Result<SessionRecord> map_session_row(const Statement& row) {
  SessionRecord s;
  std::string source_text;
  auto read = row.read_columns(0, s.id, source_text, s.source_path, s.source_session_id, s.project_id, s.cwd,
                               s.started_at, s.ended_at, s.duration_ms, s.message_count, s.tokens_in, s.tokens_out,
                               s.model, s.attribution_method, s.index_error);
  if (!read) return fail(read.error());
  auto source = store::parse_session_source(source_text);
  if (!source) return fail(source.error());
  s.source = *source;
  return s;
}

Result<SessionIndexState> map_index_state_row(const Statement& row) {
  SessionIndexState st;
  std::string source_text;
  std::int64_t live_partial = 0;
  auto read = row.read_columns(0, st.source_path, source_text, st.file_size, st.file_mtime, st.last_parsed_byte_offset,
                               live_partial, st.last_error);
  if (!read) return fail(read.error());
  auto source = store::parse_session_source(source_text);
  if (!source) return fail(source.error());
  st.source = *source;
  st.live_partial = live_partial != 0;
  return st;
}

Result<std::optional<SessionIndexState>> get_index_state(Connection& db, std::string_view source_path) {
  std::string sql = "SELECT ";
  sql += kStateColumns;
  sql += " FROM session_index_state WHERE source_path = ?1";
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, source_path);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<SessionIndexState>();
  auto state = map_index_state_row(*stmt);
  if (!state) return fail(state.error());
  return std::optional<SessionIndexState>(std::move(*state));
}

Result<std::unordered_map<std::string, SessionIndexState>> list_index_states(Connection& db,
                                                                             store::SessionSource source) {
  std::string sql = "SELECT ";
  sql += kStateColumns;
  sql += " FROM session_index_state WHERE source = ?1";
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, source_text(source));
  std::unordered_map<std::string, SessionIndexState> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto state = map_index_state_row(*stmt);
    if (!state) return fail(state.error());
    std::string key = state->source_path;
    out.emplace(std::move(key), std::move(*state));
  }
}

namespace {

// The first session row of a statement with one bound text parameter, or none.
Result<std::optional<SessionRecord>> first_session(Connection& db, std::string_view condition, std::string_view value) {
  auto stmt = db.prepare(select_sessions(condition));
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, value);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<SessionRecord>();
  auto s = map_session_row(*stmt);
  if (!s) return fail(s.error());
  return std::optional<SessionRecord>(std::move(*s));
}

}  // namespace

Result<std::optional<SessionRecord>> get_session(Connection& db, std::string_view id) {
  return first_session(db, "WHERE id = ?1", id);
}

Result<std::optional<SessionRecord>> get_session_by_source_path(Connection& db, std::string_view source_path) {
  return first_session(db, "WHERE source_path = ?1 ORDER BY id LIMIT 1", source_path);
}

Result<void> upsert_session(Connection& db, const SessionRecord& s, std::int64_t now) {
  auto stmt = db.prepare(upsert_session_sql());
  if (!stmt) return fail(stmt.error());
  bind_session(*stmt, s, now);
  return stmt->run();
}

StateStamp stamp_of(const SessionIndexState& state) {
  return StateStamp{state.last_parsed_byte_offset, state.file_size};
}

Result<WriteStatus> replace_file_sessions(Connection& db, const FileWrite& write, std::int64_t now) {
  auto tx = store::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  auto writer = FileWriter::prepare(db);
  if (!writer) return fail(writer.error());
  auto status = writer->write(write, now);
  if (!status) return fail(status.error());
  if (*status == WriteStatus::Superseded) return WriteStatus::Superseded;  // the guard rolls back (nothing written)
  if (auto r = tx->commit(); !r) return fail(r.error());
  return WriteStatus::Written;
}

Result<std::vector<Result<WriteStatus>>> replace_files_sessions(Connection& db, std::span<const FileWrite> writes,
                                                                std::int64_t now) {
  auto tx = store::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  auto writer = FileWriter::prepare(db);
  if (!writer) return fail(writer.error());
  auto savepoint = db.prepare("SAVEPOINT file_write");
  if (!savepoint) return fail(savepoint.error());
  auto rollback = db.prepare("ROLLBACK TO file_write");
  if (!rollback) return fail(rollback.error());
  auto release = db.prepare("RELEASE file_write");
  if (!release) return fail(release.error());

  std::vector<Result<WriteStatus>> results;
  results.reserve(writes.size());
  for (const auto& write : writes) {
    savepoint->reset();
    if (auto r = savepoint->run(); !r) return fail(r.error());
    auto status = writer->write(write, now);
    if (!status) {
      rollback->reset();
      if (auto r = rollback->run(); !r) return fail(r.error());
    }
    release->reset();
    if (auto r = release->run(); !r) return fail(r.error());
    results.push_back(std::move(status));
  }
  if (auto r = tx->commit(); !r) return fail(r.error());
  return results;
}

Result<std::int64_t> delete_unmatched_sessions(Connection& db) {
  return run_counting(db, "DELETE FROM sessions WHERE project_id IS NULL");
}

// NOT IN over the (NOT NULL) source_path column deletes exactly the rows NOT EXISTS would, but SQLite evaluates
// the subquery once instead of once per state row.
Result<std::int64_t> delete_orphan_index_states(Connection& db) {
  return run_counting(db,
                      "DELETE FROM session_index_state WHERE source_path NOT IN (SELECT sessions.source_path "
                      "FROM sessions)");
}

Result<std::int64_t> forget_codex_files_without_tokens(Connection& db) {
  return run_counting(db,
                      "DELETE FROM session_index_state WHERE source = 'codex' AND source_path IN ("
                      "SELECT sessions.source_path FROM sessions WHERE sessions.source = 'codex' "
                      "AND sessions.message_count > 0 AND COALESCE(sessions.tokens_in, 0) = 0 "
                      "AND COALESCE(sessions.tokens_out, 0) = 0)");
}

Result<std::int64_t> delete_sessions_under_path(Connection& db, std::string_view folder) {
  std::string_view trimmed = folder;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string prefix(trimmed);
  prefix += '/';

  // Every text that begins with `prefix` (which ends in "/") sorts from `prefix` up to, not including, the same
  // text ending in "0" (the next character): the range lets both deletes seek through an index instead of reading
  // every row; the substr test still decides.
  std::string upper = prefix;
  upper.back() = '0';
  constexpr std::string_view kUnder =
      " WHERE source_path = ?1 OR (source_path >= ?3 AND source_path < ?4 AND substr(source_path, 1, ?2) = ?3)";

  auto tx = store::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  auto del_sessions = db.prepare("DELETE FROM sessions" + std::string(kUnder));
  if (!del_sessions) return fail(del_sessions.error());
  del_sessions->bind(1, folder).bind(2, utf8_length(prefix)).bind(3, prefix).bind(4, upper);
  if (auto r = del_sessions->run(); !r) return fail(r.error());
  const std::int64_t deleted = db.changes();
  auto del_states = db.prepare("DELETE FROM session_index_state" + std::string(kUnder));
  if (!del_states) return fail(del_states.error());
  del_states->bind(1, folder).bind(2, utf8_length(prefix)).bind(3, prefix).bind(4, upper);
  if (auto r = del_states->run(); !r) return fail(r.error());
  if (auto r = tx->commit(); !r) return fail(r.error());
  return deleted;
}

Result<std::pair<std::int64_t, std::int64_t>> clear_session_index(Connection& db) {
  // The foreign key keeps SQLite from truncating: every row would be taken out of every index one by one. The
  // indexes go first and come back on the empty table, all inside one savepoint so a failure undoes it all.
  if (auto r = db.exec("SAVEPOINT clear_session_index"); !r) return fail(r.error());
  auto cleared = [&]() -> Result<std::pair<std::int64_t, std::int64_t>> {
    auto triggers = store::session_totals::suspend(db);
    if (!triggers) return fail(triggers.error());
    auto indexes = store::suspend_indexes(db, "sessions", {"sessions"});
    if (!indexes) return fail(indexes.error());
    auto sessions = run_counting(db, "DELETE FROM sessions");
    if (!sessions) return fail(sessions.error());
    if (auto r = store::restore_schema(db, *indexes); !r) return fail(r.error());
    if (auto r = store::session_totals::resume(db, *triggers); !r) return fail(r.error());
    auto states = run_counting(db, "DELETE FROM session_index_state");
    if (!states) return fail(states.error());
    return std::pair{*sessions, *states};
  }();
  if (!cleared) (void)db.exec("ROLLBACK TO clear_session_index");
  if (auto r = db.exec("RELEASE clear_session_index"); !r && cleared) return fail(r.error());
  return cleared;
}

Result<std::int64_t> count_unmatched_sessions(Connection& db) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM sessions WHERE project_id IS NULL");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(AppError::store("Query returned no rows"));
  return stmt->checked_int64(0);
}

Result<void> ensure_source_path_index(Connection& db) {
  return db.exec("CREATE INDEX IF NOT EXISTS idx_sessions_source_path ON sessions(source_path)");
}

}  // namespace vesk::sessions::repo
