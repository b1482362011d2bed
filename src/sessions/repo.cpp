// The session store's SQL.
#include "sessions/repo.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sessions/timestamps.h"
#include "store/bulk_update.h"
#include "store/local_time.h"
#include "store/session_totals.h"

namespace vesk::sessions::repo {

namespace {

using store::Connection;
using store::Statement;

// Moves sessions, resume points and running totals between records and their tables. A file write
// goes through FileWriter, which checks that the stored resume point is still the one the pass
// began from, swaps the file's session rows for the new ones, then stores the new resume point and
// totals, all in a transaction its caller holds. Reads pair a column list with a mapper that goes
// by position, so the two must change together. Clearing the index and large re-attributions set
// indexes and totals triggers aside and restore them before they finish.
constexpr std::string_view kSessionColumns =
    "id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, duration_ms, "
    "message_count, tokens_in, tokens_out, model, attribution_method, index_error";

// map_index_state_row reads the first seven by position and hands column 7 onward to
// read_identity, so a new column must not be put in between without changing that number.
constexpr std::string_view kStateColumns =
    "source_path, source, file_size, file_mtime, last_parsed_byte_offset, live_partial, last_error, file_device, "
    "file_inode, file_change_ns, offset_hash";

// The identity columns of a state, from `first` on: all four or none (a resume point stored before they were kept).
Result<std::optional<FileIdentity>> read_identity(const Statement& row, int first) {
  std::optional<std::int64_t> device, inode, change_ns, hash;
  VESK_TRY(row.read_columns(first, device, inode, change_ns, hash));
  // One null among the four is enough to give no identity; a partly filled one is never passed on.
  if (!device || !inode || !change_ns || !hash) return std::optional<FileIdentity>();
  return std::optional<FileIdentity>(FileIdentity{*device, *inode, *change_ns, *hash});
}

// Fills four parameters in a row, starting at `first`, in the order read_identity reads them.
// Without an identity all four become null, which reads back as no identity.
void bind_identity(Statement& stmt, int first, const std::optional<FileIdentity>& identity) {
  auto field = [&](std::int64_t FileIdentity::*member) {
    return identity ? std::optional<std::int64_t>((*identity).*member) : std::nullopt;
  };
  stmt.bind(first, field(&FileIdentity::device))
      .bind(first + 1, field(&FileIdentity::inode))
      .bind(first + 2, field(&FileIdentity::change_ns))
      .bind(first + 3, field(&FileIdentity::offset_hash));
}

// The Codex running-total flags are kept too (a later pass's plain token counts add to a total read before), and
// source_session_id only as a line named it: NULL when the id comes from the file's name, which a later line that
// names the session replaces.
constexpr std::string_view kTotalsColumns =
    "id, source_session_id, cwd, started_at, ended_at, message_count, tokens_in, tokens_out, tokens_in_is_total, "
    "tokens_out_is_total, model, index_error";

// The condition is pasted in as SQL, so values belong in bound parameters. The select list is
// fixed to suit map_session_row.
std::string select_sessions(std::string_view where) {
  std::string sql = "SELECT ";
  sql += kSessionColumns;
  sql += " FROM sessions ";
  sql += where;
  return sql;
}

// The change count belongs to the connection and not to the statement, so it is read straight
// after the run, before another statement can replace it.
Result<std::int64_t> run_counting(Connection& db, std::string_view sql) {
  auto stmt = VESK_TRY(db.prepare(sql));
  VESK_TRY(stmt.run());
  return db.changes();
}

// The local calendar fields are computed from ?7 (started_at) in the statement itself, by SQLite, as the readers
// expect them.
const std::string& upsert_session_sql() {
  // ?16 fills both created_at and updated_at on insert, while the conflict branch leaves
  // created_at out, so an updated row keeps its first value. A file write deletes the file's own
  // rows beforehand; there the conflict branch serves an id that a row of another file still
  // holds, and that row then passes to the new source_path.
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

// The numbers match the parameters of upsert_session_sql. Token counts are limited on their way
// into the row, while the record itself keeps the raw figures that write_totals needs.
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
  // The statements belong to this connection, so the writer must not outlive it. The delete
  // returns the rows it removes, which lets write tell dropped sessions from rewritten ones
  // without a separate select.
  static Result<FileWriter> prepare(Connection& db) {
    auto stamp = VESK_TRY(
        db.prepare("SELECT last_parsed_byte_offset, file_size, file_device, file_inode, file_change_ns, offset_hash "
                   "FROM session_index_state WHERE source_path = ?1"));
    auto del = VESK_TRY(db.prepare("DELETE FROM sessions WHERE source_path = ?1 RETURNING id, project_id"));
    auto session = VESK_TRY(db.prepare(upsert_session_sql()));
    auto state = VESK_TRY(db.prepare(
        "INSERT INTO session_index_state (source_path, source, file_size, file_mtime, last_parsed_byte_offset, "
        "live_partial, last_error, updated_at, file_device, file_inode, file_change_ns, offset_hash) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
        "ON CONFLICT(source_path) DO UPDATE SET source = excluded.source, file_size = excluded.file_size, "
        "file_mtime = excluded.file_mtime, last_parsed_byte_offset = excluded.last_parsed_byte_offset, "
        "live_partial = excluded.live_partial, last_error = excluded.last_error, updated_at = excluded.updated_at, "
        "file_device = excluded.file_device, file_inode = excluded.file_inode, "
        "file_change_ns = excluded.file_change_ns, offset_hash = excluded.offset_hash"));
    std::string put_totals_sql = "INSERT OR REPLACE INTO session_index_totals (source_path, byte_offset, ";
    put_totals_sql += kTotalsColumns;
    put_totals_sql += ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
    auto put_totals = VESK_TRY(db.prepare(put_totals_sql));
    auto drop_totals = VESK_TRY(db.prepare("DELETE FROM session_index_totals WHERE source_path = ?1"));
    return FileWriter(std::move(stamp), std::move(del), std::move(session), std::move(state), std::move(put_totals),
                      std::move(drop_totals));
  }

  // The write of one file inside a transaction the caller holds: only when the stored state is still the one
  // the pass started from. The rows it deletes and does not write back, under the same project, go to `removed`
  // when given.
  Result<WriteStatus> write(const FileWrite& write, std::int64_t now, std::vector<WrittenSession>* removed = nullptr) {
    stamp_.reset();
    stamp_.bind(1, write.state.source_path);
    std::optional<StateStamp> stored;
    if (VESK_TRY(stamp_.step())) {
      const std::int64_t offset = VESK_TRY(stamp_.checked_int64(0));
      const std::int64_t size = VESK_TRY(stamp_.checked_int64(1));
      stored = StateStamp{offset, size, VESK_TRY(read_identity(stamp_, 2))};
    }
    // Ends the read before anything is written, and before the early return, so that the select
    // does not stay open on the connection.
    stamp_.reset();
    // If the pass began at offset 1000 and another writer has since stored 1500, the stamps differ
    // and nothing is written, as this result would put older data over newer. A file without a
    // stored state leaves `stored` empty, which agrees only with a pass that also began without
    // one.
    if (stored != write.started_from) return WriteStatus::Superseded;
    // Session rows and the totals row stay as they are. If the new state has another offset,
    // get_index_totals no longer finds that totals row, because it asks for the exact offset.
    if (write.state_only) {
      VESK_TRY(write_state(write.state, now));
      return WriteStatus::Written;
    }

    delete_.reset();
    delete_.bind(1, write.state.source_path);
    // Stepping goes on to the end even when the caller wants no list, so that the delete runs to
    // completion.
    while (VESK_TRY(delete_.step())) {
      if (removed == nullptr) continue;
      WrittenSession row{VESK_TRY(delete_.checked_text(0)), VESK_TRY(delete_.checked_optional_text(1))};
      // The id alone is not enough: a session that moves from project p1 to p2 is listed as
      // removed under p1, although its id is written again below.
      const bool kept = std::any_of(write.sessions.begin(), write.sessions.end(), [&](const SessionRecord& s) {
        return s.id == row.id && s.project_id == row.project_id;
      });
      if (!kept) removed->push_back(std::move(row));
    }
    // The old rows are gone by now, so a session whose id changed between passes leaves no second
    // row for the same file.
    for (const auto& session : write.sessions) {
      session_.reset();
      bind_session(session_, session, now);
      VESK_TRY(session_.run());
    }
    VESK_TRY(write_state(write.state, now));
    VESK_TRY(write_totals(write.state, write.totals));
    return WriteStatus::Written;
  }

 private:
  FileWriter(Statement stamp, Statement del, Statement session, Statement state, Statement put_totals,
             Statement drop_totals)
      : stamp_(std::move(stamp)),
        delete_(std::move(del)),
        session_(std::move(session)),
        state_(std::move(state)),
        put_totals_(std::move(put_totals)),
        drop_totals_(std::move(drop_totals)) {}

  // Used by both branches of write. The statement is reset before binding because SQLite refuses
  // new values on one that has not been reset since its last step.
  Result<void> write_state(const SessionIndexState& st, std::int64_t now) {
    state_.reset();
    state_.bind(1, st.source_path)
        .bind(2, source_text(st.source))
        .bind(3, st.file_size)
        .bind(4, st.file_mtime)
        .bind(5, st.last_parsed_byte_offset)
        .bind(6, st.live_partial ? 1 : 0)
        .bind(7, st.last_error)
        .bind(8, now);
    bind_identity(state_, 9, st.identity);
    return state_.run();
  }

  // After the state, which the totals row refers to. Raw figures: the clamp of stored token counts applies to
  // session rows only, so that sums across passes stay those of one pass over the whole file.
  Result<void> write_totals(const SessionIndexState& st, const std::optional<SessionRecord>& totals) {
    // Without totals the earlier row is deleted; if it stayed, a later lookup at the same offset
    // would return figures that this pass did not confirm.
    if (!totals) {
      drop_totals_.reset();
      drop_totals_.bind(1, st.source_path);
      return drop_totals_.run();
    }
    // The byte offset comes from the state, which ties the figures to exactly that resume point.
    // Source and duration are not stored here: get_index_totals takes the source from the state
    // row and works the duration out again from the two times.
    const SessionRecord& t = *totals;
    put_totals_.reset();
    put_totals_.bind(1, st.source_path)
        .bind(2, st.last_parsed_byte_offset)
        .bind(3, t.id)
        .bind(4, t.id_from_file_name ? std::nullopt : t.source_session_id)
        .bind(5, t.cwd)
        .bind(6, t.started_at)
        .bind(7, t.ended_at)
        .bind(8, t.message_count)
        .bind(9, t.tokens_in)
        .bind(10, t.tokens_out)
        .bind(11, t.tokens_in_is_total ? 1 : 0)
        .bind(12, t.tokens_out_is_total ? 1 : 0)
        .bind(13, t.model)
        .bind(14, t.index_error);
    return put_totals_.run();
  }

  // Kept from file to file. Each is reset before it is bound again, which also clears a run that
  // failed halfway, so one bad file does not block the next.
  Statement stamp_;
  Statement delete_;
  Statement session_;
  Statement state_;
  Statement put_totals_;
  Statement drop_totals_;
};

// Counts characters and not bytes, because SQLite's substr counts characters in a text. Bytes of
// the form 10xxxxxx continue a character and are skipped: "é/" has three bytes but counts as 2.
std::int64_t utf8_length(std::string_view text) {
  std::int64_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

// A missing count stays missing and does not become 0. Others are held between -kMaxStoredTokens
// and kMaxStoredTokens.
std::optional<std::int64_t> stored_token_count(std::optional<std::int64_t> count) {
  if (!count) return count;
  return std::clamp(*count, -kMaxStoredTokens, kMaxStoredTokens);
}

// Reads from column 0 in the order of kSessionColumns. The fields that are not stored, such as
// tokens_in_is_total, keep their default of false. A source text that cannot be parsed fails the
// whole row.
Result<SessionRecord> map_session_row(const Statement& row) {
  SessionRecord s;
  std::string source_text;
  VESK_TRY(row.read_columns(0, s.id, source_text, s.source_path, s.source_session_id, s.project_id, s.cwd, s.started_at,
                            s.ended_at, s.duration_ms, s.message_count, s.tokens_in, s.tokens_out, s.model,
                            s.attribution_method, s.index_error));
  s.source = VESK_TRY(store::parse_session_source(source_text));
  return s;
}

Result<SessionIndexState> map_index_state_row(const Statement& row) {
  SessionIndexState st;
  std::string source_text;
  std::int64_t live_partial = 0;
  VESK_TRY(row.read_columns(0, st.source_path, source_text, st.file_size, st.file_mtime, st.last_parsed_byte_offset,
                            live_partial, st.last_error));
  // Column 7 is the first after the seven read above.
  st.identity = VESK_TRY(read_identity(row, 7));
  st.source = VESK_TRY(store::parse_session_source(source_text));
  st.live_partial = live_partial != 0;
  return st;
}

// A file without a resume point is a success with an empty value; only a failed read is an error.
Result<std::optional<SessionIndexState>> get_index_state(Connection& db, std::string_view source_path) {
  std::string sql = "SELECT ";
  sql += kStateColumns;
  sql += " FROM session_index_state WHERE source_path = ?1";
  auto stmt = VESK_TRY(db.prepare(sql));
  stmt.bind(1, source_path);
  if (!VESK_TRY(stmt.step())) return std::optional<SessionIndexState>();
  return std::optional<SessionIndexState>(VESK_TRY(map_index_state_row(stmt)));
}

Result<std::unordered_map<std::string, SessionIndexState>> list_index_states(Connection& db,
                                                                             store::SessionSource source) {
  std::string sql = "SELECT ";
  sql += kStateColumns;
  sql += " FROM session_index_state WHERE source = ?1";
  auto stmt = VESK_TRY(db.prepare(sql));
  stmt.bind(1, source_text(source));
  std::unordered_map<std::string, SessionIndexState> out;
  while (VESK_TRY(stmt.step())) {
    SessionIndexState state = VESK_TRY(map_index_state_row(stmt));
    // The key is copied first because the state that owns the text is moved into the map in the
    // same call.
    std::string key = state.source_path;
    out.emplace(std::move(key), std::move(state));
  }
  return out;
}

namespace {

// The first session row of a statement with one bound text parameter, or none.
Result<std::optional<SessionRecord>> first_session(Connection& db, std::string_view condition, std::string_view value) {
  // The condition must use ?1, the only parameter bound here. One step is taken, so further
  // matching rows are ignored.
  auto stmt = VESK_TRY(db.prepare(select_sessions(condition)));
  stmt.bind(1, value);
  if (!VESK_TRY(stmt.step())) return std::optional<SessionRecord>();
  return std::optional<SessionRecord>(VESK_TRY(map_session_row(stmt)));
}

}  // namespace

Result<std::optional<SessionRecord>> get_session(Connection& db, std::string_view id) {
  return first_session(db, "WHERE id = ?1", id);
}

// Ordering by id makes the choice repeatable if several rows share the path.
Result<std::optional<SessionRecord>> get_session_by_source_path(Connection& db, std::string_view source_path) {
  return first_session(db, "WHERE source_path = ?1 ORDER BY id LIMIT 1", source_path);
}

// Finds the totals only when they were stored for this very offset. With totals at 1000, asking
// for 1500 gives an empty value and not figures that cover fewer bytes.
Result<std::optional<SessionRecord>> get_index_totals(Connection& db, std::string_view source_path,
                                                      std::int64_t offset) {
  // The totals columns are not qualified, so a name that exists in both joined tables would be
  // ambiguous; `source` is therefore taken as s.source.
  std::string sql = "SELECT s.source, ";
  sql += kTotalsColumns;
  sql +=
      " FROM session_index_totals JOIN session_index_state AS s USING (source_path) "
      "WHERE source_path = ?1 AND byte_offset = ?2";
  auto stmt = VESK_TRY(db.prepare(sql));
  stmt.bind(1, source_path).bind(2, offset);
  if (!VESK_TRY(stmt.step())) return std::optional<SessionRecord>();
  SessionRecord t;
  std::string source;
  std::int64_t in_is_total = 0;
  std::int64_t out_is_total = 0;
  VESK_TRY(stmt.read_columns(0, source, t.id, t.source_session_id, t.cwd, t.started_at, t.ended_at, t.message_count,
                             t.tokens_in, t.tokens_out, in_is_total, out_is_total, t.model, t.index_error));
  t.source = VESK_TRY(store::parse_session_source(source));
  t.source_path = std::string(source_path);
  // Needs both times: 1000 and 4000 give 3000, while one missing time leaves the duration empty.
  // The subtraction saturates, so extreme stored values cannot overflow.
  if (t.started_at && t.ended_at) t.duration_ms = saturating_sub(*t.ended_at, *t.started_at);
  t.tokens_in_is_total = in_is_total != 0;
  t.tokens_out_is_total = out_is_total != 0;
  // The reverse of write_totals, which stores null when the id came from the file's name.
  t.id_from_file_name = !t.source_session_id;
  return std::optional<SessionRecord>(std::move(t));
}

// Writes one session row without touching the resume point or totals of its file, and opens no
// transaction of its own.
Result<void> upsert_session(Connection& db, const SessionRecord& s, std::int64_t now) {
  auto stmt = VESK_TRY(db.prepare(upsert_session_sql()));
  bind_session(stmt, s, now);
  return stmt.run();
}

// The parts of a state that write compares. A difference in offset, size or identity makes a pass
// superseded; the modification time and last error play no part.
StateStamp stamp_of(const SessionIndexState& state) {
  return StateStamp{state.last_parsed_byte_offset, state.file_size, state.identity};
}

Result<WriteStatus> replace_file_sessions(Connection& db, const FileWrite& write, std::int64_t now,
                                          std::vector<WrittenSession>* removed) {
  auto tx = VESK_TRY(store::Transaction::begin(db));
  auto writer = VESK_TRY(FileWriter::prepare(db));
  // Collected apart and handed over only after the commit, so a failed or superseded write leaves
  // the caller's list untouched.
  std::vector<WrittenSession> gone;
  const WriteStatus status = VESK_TRY(writer.write(write, now, removed != nullptr ? &gone : nullptr));
  if (status == WriteStatus::Superseded) return WriteStatus::Superseded;  // the guard rolls back (nothing written)
  VESK_TRY(tx.commit());
  if (removed != nullptr) *removed = std::move(gone);
  return WriteStatus::Written;
}

// There are two levels of result. An outer error means that the batch was not committed; an inner
// one concerns a single file, whose neighbours are still stored. Results come in the order of the
// writes.
Result<std::vector<Result<WriteStatus>>> replace_files_sessions(Connection& db, std::span<const FileWrite> writes,
                                                                std::int64_t now) {
  auto tx = VESK_TRY(store::Transaction::begin(db));
  auto writer = VESK_TRY(FileWriter::prepare(db));
  auto savepoint = VESK_TRY(db.prepare("SAVEPOINT file_write"));
  auto rollback = VESK_TRY(db.prepare("ROLLBACK TO file_write"));
  auto release = VESK_TRY(db.prepare("RELEASE file_write"));

  std::vector<Result<WriteStatus>> results;
  results.reserve(writes.size());
  // Each file gets a savepoint inside the shared transaction. A second write of the same file in
  // one batch is compared with the state the first one stored.
  for (const auto& write : writes) {
    savepoint.reset();
    VESK_TRY(savepoint.run());
    auto status = writer.write(write, now);
    // ROLLBACK TO undoes the file's changes but leaves the savepoint open, so the release below
    // runs in both cases. A superseded file needs no rollback, as it returned before its first
    // write.
    if (!status) {
      rollback.reset();
      VESK_TRY(rollback.run());
    }
    release.reset();
    VESK_TRY(release.run());
    results.push_back(std::move(status));
  }
  VESK_TRY(tx.commit());
  return results;
}

// The files' resume points stay behind; delete_orphan_index_states removes those whose path no
// session row has.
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

// Only the resume points go, while the session rows stay. Such a file then has no stored offset to
// continue from. A null count is treated as 0, and sessions without messages are left out.
Result<std::int64_t> forget_codex_files_without_tokens(Connection& db) {
  return run_counting(db,
                      "DELETE FROM session_index_state WHERE source = 'codex' AND source_path IN ("
                      "SELECT sessions.source_path FROM sessions WHERE sessions.source = 'codex' "
                      "AND sessions.message_count > 0 AND COALESCE(sessions.tokens_in, 0) = 0 "
                      "AND COALESCE(sessions.tokens_out, 0) = 0)");
}

// For "/a/b" or "/a/b/" the prefix is "/a/b/" and the range ends before "/a/b0": "/a/b/x" is
// deleted, "/a/bc" is not. Both "/" and an empty folder give the prefix "/", which covers every
// path that begins with a slash.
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
  // ?1 is the folder text as given and catches a row stored under exactly that path. ?2 is a
  // length in characters, as substr expects.
  constexpr std::string_view kUnder =
      " WHERE source_path = ?1 OR (source_path >= ?3 AND source_path < ?4 AND substr(source_path, 1, ?2) = ?3)";

  auto tx = VESK_TRY(store::Transaction::begin(db));
  auto del_sessions = VESK_TRY(db.prepare("DELETE FROM sessions" + std::string(kUnder)));
  del_sessions.bind(1, folder).bind(2, utf8_length(prefix)).bind(3, prefix).bind(4, upper);
  VESK_TRY(del_sessions.run());
  // Taken before the second delete replaces the connection's count, so the returned number covers
  // sessions and not resume points.
  const std::int64_t deleted = db.changes();
  auto del_states = VESK_TRY(db.prepare("DELETE FROM session_index_state" + std::string(kUnder)));
  del_states.bind(1, folder).bind(2, utf8_length(prefix)).bind(3, prefix).bind(4, upper);
  VESK_TRY(del_states.run());
  VESK_TRY(tx.commit());
  return deleted;
}

// Returns the deleted sessions first and the deleted resume points second. Unlike BEGIN, a
// savepoint also works inside a transaction that is already open.
Result<std::pair<std::int64_t, std::int64_t>> clear_session_index(Connection& db) {
  // The foreign key keeps SQLite from truncating: every row would be taken out of every index one by one. The
  // indexes go first and come back on the empty table, all inside one savepoint so a failure undoes it all.
  VESK_TRY(db.exec("SAVEPOINT clear_session_index"));
  // Wrapped in a lambda so that a failing VESK_TRY returns to this function, which still has to
  // close the savepoint, and not straight to the caller.
  auto cleared = [&]() -> Result<std::pair<std::int64_t, std::int64_t>> {
    const auto triggers = VESK_TRY(store::session_totals::suspend(db));
    const auto indexes = VESK_TRY(store::suspend_indexes(db, "sessions", {"sessions"}));
    const std::int64_t sessions = VESK_TRY(run_counting(db, "DELETE FROM sessions"));
    VESK_TRY(store::restore_schema(db, indexes));
    VESK_TRY(store::session_totals::resume(db, triggers));
    const std::int64_t states = VESK_TRY(run_counting(db, "DELETE FROM session_index_state"));
    return std::pair{sessions, states};
  }();
  // The outcome of the rollback is dropped so that the caller gets the error that caused it.
  if (!cleared) (void)db.exec("ROLLBACK TO clear_session_index");
  // A failed release is reported only when the work itself succeeded; otherwise it would hide the
  // first error.
  if (auto r = db.exec("RELEASE clear_session_index"); !r && cleared) return fail(r.error());
  return cleared;
}

// With no unmatched sessions the query still gives one row holding 0, so a missing row is an
// error.
Result<std::int64_t> count_unmatched_sessions(Connection& db) {
  auto stmt = VESK_TRY(db.prepare("SELECT COUNT(*) FROM sessions WHERE project_id IS NULL"));
  if (!VESK_TRY(stmt.step())) return fail(AppError::store("Query returned no rows"));
  return stmt.checked_int64(0);
}

// Can be called again at no harm, since an existing index of that name is kept. It serves the
// lookups by path, such as the delete in FileWriter and the range in delete_sessions_under_path.
Result<void> ensure_source_path_index(Connection& db) {
  return db.exec("CREATE INDEX IF NOT EXISTS idx_sessions_source_path ON sessions(source_path)");
}

// ---- re-attribution after a cache rebuild: text tests only, first root in list order wins ---------------------

namespace {

// Trailing slashes are cut so that "/a/b/" and "/a/b" act alike. The root "/" becomes empty and
// then holds each cwd that begins with a slash.
bool cwd_in_root(std::string_view cwd, std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  if (cwd == root) return true;
  // The length test comes first because it keeps the index at root.size() inside the text. The
  // slash test stops "/a/b" from claiming "/a/bc".
  return cwd.size() > root.size() && cwd.substr(0, root.size()) == root && cwd[root.size()] == '/';
}

// A plain substring search would let "-a" match inside "-a-b"; comparing piece by piece requires
// the full folder name.
bool path_has_piece(std::string_view path, std::string_view piece) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part == piece) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Both members refer to text held elsewhere: a root in the caller's list and a literal that is
// stored as attribution_method.
struct Match {
  const ProjectRoot* root;
  std::string_view method;
};

// A root with the folder name Claude Code gives its logs ('/' as '-'), worked out once per rebuild rather than
// once per session and root.
struct PreparedRoot {
  const ProjectRoot* root;
  std::string encoded;
};

// Every slash is replaced, the leading one too, so "/home/p" becomes "-home-p". The entries keep
// the order of the list, on which first_match relies.
std::vector<PreparedRoot> prepare_roots(const std::vector<ProjectRoot>& roots) {
  std::vector<PreparedRoot> out;
  out.reserve(roots.size());
  for (const auto& root : roots) {
    std::string encoded = root.root_path;
    for (char& c : encoded) {
      if (c == '/') c = '-';
    }
    out.push_back({&root, std::move(encoded)});
  }
  return out;
}

// List order comes before the kind of test: a root is tried by cwd and then by log path before the
// next one is looked at. The path test applies to Claude sessions only, and a session without a
// cwd can still match through it.
std::optional<Match> first_match(const SessionRecord& s, const std::vector<PreparedRoot>& roots) {
  for (const auto& prepared : roots) {
    if (s.cwd && cwd_in_root(*s.cwd, prepared.root->root_path)) return Match{prepared.root, "cwd"};
    if (s.source == store::SessionSource::Claude && path_has_piece(s.source_path, prepared.encoded))
      return Match{prepared.root, "claude_path"};
  }
  return std::nullopt;
}

}  // namespace

// Reads, matches and then writes, so no select is open on the table while its indexes are dropped
// or its rows change.
Result<std::int64_t> reattribute_unmatched_sessions(store::Connection& db, const std::vector<ProjectRoot>& roots,
                                                    std::int64_t now_seconds) {
  std::vector<SessionRecord> unmatched;
  {
    auto stmt = VESK_TRY(db.prepare(select_sessions("WHERE project_id IS NULL")));
    while (VESK_TRY(stmt.step())) unmatched.push_back(VESK_TRY(map_session_row(stmt)));
  }

  auto tx = VESK_TRY(store::Transaction::begin(db));
  const std::vector<PreparedRoot> prepared = prepare_roots(roots);
  // Holds pointers into `unmatched`, which must not grow or move from here on.
  std::vector<std::pair<const SessionRecord*, Match>> matches;
  for (const auto& s : unmatched) {
    if (auto match = first_match(s, prepared)) matches.emplace_back(&s, *match);
  }
  // Many sessions at once (after a rebuild): the project-id indexes are built again once afterwards.
  // The session totals are rebuilt once afterwards too, with their triggers off meanwhile.
  std::optional<store::SchemaDefinitions> suspended;
  std::optional<store::SchemaDefinitions> triggers;
  // The choice has to fall before the first update. Below the limit both optionals stay empty and
  // the restore steps at the end are skipped.
  if (static_cast<std::int64_t>(matches.size()) >= store::kBulkChangeRows) {
    triggers = VESK_TRY(store::session_totals::suspend(db));
    suspended = VESK_TRY(store::suspend_indexes(db, "sessions", {"project_id"}));
  }
  // A row that got a project after the read above no longer meets the null test and keeps it.
  auto update =
      VESK_TRY(db.prepare("UPDATE sessions SET project_id = ?1, attribution_method = ?2, updated_at = ?3 "
                          "WHERE id = ?4 AND project_id IS NULL"));
  // Counts the updates that were run, not the rows they changed.
  std::int64_t count = 0;
  for (const auto& [session, match] : matches) {
    update.reset();
    update.bind(1, match.root->id).bind(2, match.method).bind(3, now_seconds).bind(4, session->id);
    VESK_TRY(update.run());
    ++count;
  }
  // Undoes the suspension in reverse order, indexes first and then triggers, and before the
  // commit, so that other connections do not see the table without them.
  if (suspended) VESK_TRY(store::restore_schema(db, *suspended));
  if (triggers) VESK_TRY(store::session_totals::resume(db, *triggers));
  VESK_TRY(tx.commit());
  return count;
}

}  // namespace vesk::sessions::repo
