// Per-file indexing: the decision of what a pass over one log writes.
#include "sessions/file_indexer.h"

#include <sys/stat.h>

#include "settings/settings.h"
#include "store/project_repo.h"

namespace vesk::sessions::file_indexer {

namespace {

constexpr int kWriteAttempts = 4;

// The session to write for a file, attributed; none when it has no project.
std::vector<SessionRecord> attributed(SessionRecord session, const matcher::ProjectMatcher& matcher) {
  matcher.match_session(session);
  std::vector<SessionRecord> out;
  if (session.project_id) out.push_back(std::move(session));
  return out;
}

// The session row a resumed file already has: normally found under the tail's id; by the file's path when the
// tail yields another id.
Result<std::optional<SessionRecord>> stored_session_of(store::Pool& pool, const SessionRecord& tail) {
  return pool.with_connection([&](store::Connection& db) -> Result<std::optional<SessionRecord>> {
    auto by_id = repo::get_session(db, tail.id);
    if (!by_id) return fail(by_id.error());
    if (*by_id && (*by_id)->source_path == tail.source_path) return by_id;
    return repo::get_session_by_source_path(db, tail.source_path);
  });
}

// Unchanged since the last pass: a regular file whose length is the stored offset has nothing after it, which is
// all a parse from that offset would find. One lstat instead of an open, a read and a stat.
bool length_is(const std::filesystem::path& path, std::int64_t offset) {
  struct stat st {};
  return offset > 0 && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::int64_t>(st.st_size) == offset;
}

}  // namespace

bool unchanged_since(const StateSnapshot& snapshot, const std::filesystem::path& path) {
  auto it = snapshot.find(source_path_text(path));
  return it != snapshot.end() && length_is(path, it->second.last_parsed_byte_offset);
}

Result<std::vector<ProjectRoot>> load_project_roots(store::Connection& db) {
  auto projects = store::project_repo::list_projects(db);
  if (!projects) return fail(projects.error());
  std::vector<ProjectRoot> roots;
  roots.reserve(projects->size());
  for (auto& p : *projects) roots.push_back(ProjectRoot{std::move(p.id), std::move(p.root_path)});
  return roots;
}

Result<std::vector<ProjectRoot>> load_project_roots(store::Pool& pool) {
  return pool.with_connection([](store::Connection& db) { return load_project_roots(db); });
}

Result<FilePlan> plan_file(store::Pool& pool, const std::filesystem::path& path, store::SessionSource source,
                           const matcher::ProjectMatcher& matcher, ReaderOptions limits,
                           const StateSnapshot* snapshot) {
  const std::string source_path = source_path_text(path);
  auto unchanged = [&](std::int64_t offset) { return length_is(path, offset); };
  Result<std::optional<SessionIndexState>> stored_state = std::optional<SessionIndexState>();
  if (snapshot != nullptr) {
    if (auto it = snapshot->find(source_path); it != snapshot->end()) {
      if (unchanged(it->second.last_parsed_byte_offset)) return FilePlan{};
      stored_state = it->second;
    }
  } else {
    stored_state = pool.with_connection([&](store::Connection& db) { return repo::get_index_state(db, source_path); });
    if (stored_state && *stored_state && unchanged((*stored_state)->last_parsed_byte_offset)) return FilePlan{};
  }
  if (!stored_state) return fail(stored_state.error());
  const std::int64_t previous = *stored_state ? (*stored_state)->last_parsed_byte_offset : 0;

  auto parsed = parse_and_stat_file(*stored_state, path, source, limits);
  if (!parsed) return fail(parsed.error());
  auto& [outcome, state] = *parsed;

  FilePlan plan;
  plan.live_partial = outcome.live_partial_reason.has_value();
  // Nothing new: the pass resumed where the last one stopped and consumed nothing.
  if (outcome.start_offset == previous && outcome.next_offset <= previous) return plan;

  repo::FileWrite write;
  if (*stored_state) write.started_from = repo::stamp_of(**stored_state);

  if (outcome.start_offset == 0) {
    // Read from the first byte: the file's rows become what was read (nothing without a counted message).
    if (outcome.session.message_count > 0) write.sessions = attributed(std::move(outcome.session), matcher);
    write.state = std::move(state);
    plan.write = std::move(write);
    return plan;
  }

  // Resumed: the rows must keep the lines before the stored offset.
  auto stored = stored_session_of(pool, outcome.session);
  if (!stored) return fail(stored.error());
  if (*stored) {
    write.sessions = attributed(merge_session_records(**stored, outcome.session), matcher);
    write.state = std::move(state);
    plan.write = std::move(write);
    return plan;
  }
  // No row to merge into (its session had no project or no message yet). The lines before the stored offset may
  // hold what the new part lacks (the working folder, the session id, earlier messages), so whenever the new part
  // could make a row (a counted message) or change where the session belongs (a working folder), the whole file
  // is read again and the row covers every line. Otherwise the stored part decides alone, as it did: no row.
  if (outcome.session.message_count <= 0 && !outcome.session.cwd) {
    write.state = std::move(state);
    plan.write = std::move(write);
    return plan;
  }
  auto whole = parse_and_stat_file(std::nullopt, path, source, limits);
  if (!whole) return fail(whole.error());
  plan.live_partial = whole->first.live_partial_reason.has_value();
  if (whole->first.session.message_count > 0) write.sessions = attributed(std::move(whole->first.session), matcher);
  write.state = std::move(whole->second);
  plan.write = std::move(write);
  return plan;
}

FileIndexOutcome outcome_of(const FilePlan& plan, bool written) {
  FileIndexOutcome out;
  out.live_partial = plan.live_partial;
  if (!written || !plan.write) return out;
  for (const auto& s : plan.write->sessions) out.written_sessions.push_back(WrittenSession{s.id, s.project_id});
  out.sessions_persisted = out.written_sessions.size();
  return out;
}

Result<FileIndexOutcome> index_file(store::Pool& pool, const std::filesystem::path& path, store::SessionSource source,
                                    const matcher::ProjectMatcher& matcher, ReaderOptions limits) {
  FilePlan plan;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    auto planned = plan_file(pool, path, source, matcher, limits);
    if (!planned) return fail(planned.error());
    plan = std::move(*planned);
    if (!plan.write) return outcome_of(plan, false);
    const std::int64_t now = settings::now_unix_seconds();
    auto status =
        pool.with_connection([&](store::Connection& db) { return repo::replace_file_sessions(db, *plan.write, now); });
    if (!status) return fail(status.error());
    if (*status == repo::WriteStatus::Written) return outcome_of(plan, true);
  }
  return outcome_of(plan, false);
}

}  // namespace vesk::sessions::file_indexer
