// Re-attribution after a cache rebuild: text tests only, first root in list order wins.
#include "sessions/reattribute.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sessions/repo.h"
#include "store/bulk_update.h"
#include "store/session_totals.h"

namespace vesk::sessions::repo {

namespace {

// Gives sessions without a project to the first matching root. The unmatched rows are read into
// memory, matched there by first_match against roots prepared once, and then updated in one
// transaction; a large batch sets triggers and indexes aside first and restores them before the
// commit. Matches point into the session list and the caller's roots, so both must stay in place
// until the last update. A folder matches only at a slash: "/a/b" holds "/a/b/c" but not "/a/bc".
bool cwd_in_root(std::string_view cwd, std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  if (cwd == root) return true;
  return cwd.size() > root.size() && cwd.substr(0, root.size()) == root && cwd[root.size()] == '/';
}

// Compares whole pieces between slashes: "-a-b" is found in "/x/-a-b/s" but not in "/x/-a-bc/s".
// The piece after the last slash is tested too before the search gives up.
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

// Owns nothing: the root belongs to the caller's list and the method views a string literal.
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

// Turns "/a/b" into "-a-b". Each entry keeps a pointer to its root, so the caller's vector must
// not change while the result is in use.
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

// Both tests run on one root before the next is tried, so an earlier root that matches by log path
// wins over a later one that matches by cwd.
std::optional<Match> first_match(const SessionRecord& s, const std::vector<PreparedRoot>& roots) {
  for (const auto& prepared : roots) {
    if (s.cwd && cwd_in_root(*s.cwd, prepared.root->root_path)) return Match{prepared.root, "cwd"};
    if (s.source == store::SessionSource::Claude && path_has_piece(s.source_path, prepared.encoded))
      return Match{prepared.root, "claude_path"};
  }
  return std::nullopt;
}

}  // namespace

Result<std::int64_t> reattribute_unmatched_sessions(store::Connection& db, const std::vector<ProjectRoot>& roots,
                                                    std::int64_t now_seconds) {
  std::vector<SessionRecord> unmatched;
  {
    // The column order is the one map_session_row reads by position.
    auto stmt = db.prepare(
        "SELECT id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, duration_ms, "
        "message_count, tokens_in, tokens_out, model, attribution_method, index_error FROM sessions "
        "WHERE project_id IS NULL");
    if (!stmt) return fail(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto s = map_session_row(*stmt);
      if (!s) return fail(s.error());
      unmatched.push_back(std::move(*s));
    }
  }

  auto tx = store::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  const std::vector<PreparedRoot> prepared = prepare_roots(roots);
  std::vector<std::pair<const SessionRecord*, Match>> matches;
  for (const auto& s : unmatched) {
    if (auto match = first_match(s, prepared)) matches.emplace_back(&s, *match);
  }
  // Many sessions at once (after a rebuild): the project-id indexes are built again once afterwards.
  // The session totals are rebuilt once afterwards too, with their triggers off meanwhile.
  std::optional<store::SchemaDefinitions> suspended;
  std::optional<store::SchemaDefinitions> triggers;
  // The matches are collected before the first write so that their number can decide this; smaller
  // batches leave indexes and triggers working row by row.
  if (static_cast<std::int64_t>(matches.size()) >= store::kBulkChangeRows) {
    auto dropped = store::session_totals::suspend(db);
    if (!dropped) return fail(dropped.error());
    triggers = std::move(*dropped);
    auto indexes = store::suspend_indexes(db, "sessions", {"project_id"});
    if (!indexes) return fail(indexes.error());
    suspended = std::move(*indexes);
  }
  // The rows were read before the transaction began, so the null test is repeated here to keep a
  // project that was set in between.
  auto update = db.prepare(
      "UPDATE sessions SET project_id = ?1, attribution_method = ?2, updated_at = ?3 "
      "WHERE id = ?4 AND project_id IS NULL");
  if (!update) return fail(update.error());
  std::int64_t count = 0;
  for (const auto& [session, match] : matches) {
    update->reset();
    update->bind(1, match.root->id).bind(2, match.method).bind(3, now_seconds).bind(4, session->id);
    if (auto r = update->run(); !r) return fail(r.error());
    ++count;
  }
  // Indexes and triggers come back before the commit, so the changed rows and the restored schema
  // become visible together.
  if (suspended) {
    if (auto r = store::restore_schema(db, *suspended); !r) return fail(r.error());
  }
  if (triggers) {
    if (auto r = store::session_totals::resume(db, *triggers); !r) return fail(r.error());
  }
  if (auto r = tx->commit(); !r) return fail(r.error());
  return count;
}

}  // namespace vesk::sessions::repo
