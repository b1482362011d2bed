// The full index run.
#include "sessions/indexer.h"

#include <iostream>

#include "core/clock.h"
#include "core/events.h"
#include "sessions/file_indexer.h"
#include "sessions/matcher.h"
#include "sessions/parallel.h"
#include "sessions/repo.h"
#include "sessions/roots.h"
#include "store/daily_activity.h"

namespace vesk::sessions::indexer {

namespace {

// Purges before indexing: sessions that lost their project, resume points of files without a session row (so
// those files are read from their first byte again), and Codex files that counted messages but no tokens.
Result<void> purge_stale(store::Connection& db) {
  if (auto r = repo::ensure_source_path_index(db); !r) return r;
  if (auto r = repo::delete_unmatched_sessions(db); !r) return fail(r.error());
  if (auto r = repo::delete_orphan_index_states(db); !r) return fail(r.error());
  if (auto r = repo::forget_codex_files_without_tokens(db); !r) return fail(r.error());
  return {};
}

}  // namespace

Result<SessionIndexSummary> index_all_sessions(const std::filesystem::path& home, store::Pool& pool,
                                               const ProgressSink& on_event, file_indexer::ReaderOptions limits) {
  auto send = [&](SessionIndexEvent event) { return on_event(to_json(event)); };
  CallTrace& trace = pool.runtime().trace();

  const std::vector<SessionLogRoot> roots = existing_session_roots(home);
  SessionIndexSummary summary;
  summary.root_count = roots.size();
  if (auto r = send(index_event::Started{summary.root_count}); !r) return fail(r.error());

  auto project_roots = file_indexer::load_project_roots(pool);
  if (!project_roots) return fail(project_roots.error());
  const matcher::ProjectMatcher matcher(std::move(*project_roots));

  trace.mark("index.project_roots");
  if (auto r = pool.with_connection(purge_stale); !r) return fail(r.error());
  trace.mark("index.purged");

  for (const auto& root : roots) {
    const std::string source(source_text(root.source));
    if (root.source == store::SessionSource::Codex) {
      const std::string index_folder = file_indexer::source_path_text(root.path / "index");
      auto purged = pool.with_connection(
          [&](store::Connection& db) { return repo::delete_sessions_under_path(db, index_folder); });
      if (!purged) return fail(purged.error());
    }
    if (auto r = send(index_event::SourceStarted{source, file_indexer::source_path_text(root.path)}); !r)
      return fail(r.error());

    auto files = list_session_files(root.path);
    if (!files) return fail(files.error());
    trace.mark("index.walked", 0, files->size());
    auto results = parallel::index_files_in_parallel(*files, pool, matcher, root.source, limits);
    trace.mark("index.indexed", 0, results.size());

    for (auto& file : results) {
      ++summary.files_processed;
      const std::string source_path = file.path.empty() ? std::string() : file_indexer::source_path_text(file.path);
      Result<void> sent;
      if (file.result) {
        summary.sessions_persisted += file.result->sessions_persisted;
        sent = send(
            index_event::FileIndexed{source, source_path, file.result->sessions_persisted, file.result->live_partial});
      } else {
        ++summary.error_count;
        sent = send(index_event::FileIndexError{source, source_path, file.result.error().display()});
      }
      if (!sent) return fail(sent.error());
    }
  }

  trace.mark("index.reported");
  auto unmatched = pool.with_connection(repo::count_unmatched_sessions);
  if (!unmatched) return fail(unmatched.error());
  summary.unmatched_count = static_cast<std::uint64_t>(std::max<std::int64_t>(*unmatched, 0));

  const std::int64_t now = now_unix_millis();
  auto rebuilt = pool.with_connection([&](store::Connection& db) {
    return store::daily_activity::rebuild_daily_activity_in_transaction(db, kDailyActivityDays, now);
  });
  trace.mark("index.daily_activity");
  if (rebuilt) {
    if (auto r = send(index_event::App{events::DailyActivityUpdated{}}); !r) return fail(r.error());
  } else {
    std::cerr << "daily_activity rebuild failed after session index: " << rebuilt.error().display() << std::endl;
  }

  if (auto r = send(index_event::Finished{summary.files_processed, summary.sessions_persisted, summary.unmatched_count,
                                          summary.error_count});
      !r)
    return fail(r.error());
  return summary;
}

}  // namespace vesk::sessions::indexer
