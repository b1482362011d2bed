// The full index run, and the log roots and file walk it starts from.
#include "sessions/indexer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/events.h"
#include "sessions/line_budget.h"
#include "sessions/matcher.h"
#include "sessions/parallel.h"
#include "sessions/repo.h"
#include "store/daily_activity.h"

namespace vesk::sessions::indexer {

namespace {

bool is_directory_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "jsonl" after the last dot; a name whose only dot is its first character has no extension.
bool has_jsonl_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "jsonl";
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Paths compare component by component, which for joined names is a byte comparison with "/" below every
// other byte.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    const unsigned char cx = x[i] == '/' ? 0 : static_cast<unsigned char>(x[i]);
    const unsigned char cy = y[i] == '/' ? 0 : static_cast<unsigned char>(y[i]);
    return cx < cy;
  }
  return x.size() < y.size();
}

// What a walk keeps of one folder's listing: its subfolders to enter (not links, not "index") and its log files,
// in listing order, and how far the walk has come through them.
struct ListedEntry {
  std::string name;
  bool is_folder = false;
};
struct Listing {
  std::filesystem::path folder;
  std::vector<ListedEntry> entries;
  std::size_t next = 0;
};

Result<Listing> list_folder(std::filesystem::path folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return fail(AppError::os(errno));
  Listing listing;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(AppError::os(errno));
      listing.folder = std::move(folder);
      return listing;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat((folder / name).c_str(), &st) != 0) return fail(AppError::os(errno));
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;
    if (type == DT_DIR) {
      if (name != "index") listing.entries.push_back(ListedEntry{std::string(name), true});
      continue;
    }
    if (has_jsonl_extension(name)) listing.entries.push_back(ListedEntry{std::string(name), false});
  }
}

// Purges before indexing: sessions that lost their project, resume points of files without a session row (so
// those files are read from their first byte again), and Codex files that counted messages but no tokens.
Result<void> purge_stale(store::Connection& db) {
  VESK_TRY(repo::ensure_source_path_index(db));
  VESK_TRY(repo::delete_unmatched_sessions(db));
  VESK_TRY(repo::delete_orphan_index_states(db));
  VESK_TRY(repo::forget_codex_files_without_tokens(db));
  return {};
}

}  // namespace

std::vector<SessionLogRoot> existing_session_roots(const std::filesystem::path& home) {
  std::vector<SessionLogRoot> roots;
  for (auto [rel, source] : {std::pair{".claude/projects", store::SessionSource::Claude},
                             std::pair{".codex/sessions", store::SessionSource::Codex}}) {
    std::filesystem::path candidate = home / rel;
    if (is_directory_following_links(candidate)) roots.push_back(SessionLogRoot{std::move(candidate), source});
  }
  return roots;
}

Result<void> collect_session_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out) {
  // Depth first without recursion: a folder is listed whole (and closed) before the first of its subfolders is
  // entered, and the folders on the way down are a stack of what is left of their listings.
  std::vector<Listing> open;
  open.push_back(VESK_TRY(list_folder(folder)));
  while (!open.empty()) {
    Listing& top = open.back();
    if (top.next == top.entries.size()) {
      open.pop_back();
      continue;
    }
    ListedEntry& entry = top.entries[top.next++];
    std::filesystem::path path = top.folder / entry.name;
    if (entry.is_folder) {
      open.push_back(VESK_TRY(list_folder(std::move(path))));
    } else {
      out.push_back(std::move(path));
    }
  }
  return {};
}

Result<std::vector<std::filesystem::path>> list_session_files(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  VESK_TRY(collect_session_files(root, files));
  std::stable_sort(files.begin(), files.end(), path_less);
  return files;
}

Result<SessionIndexSummary> index_all_sessions(const std::filesystem::path& home, store::Pool& pool,
                                               const ProgressSink& on_event, file_indexer::ReaderOptions limits) {
  auto send = [&](SessionIndexEvent event) { return on_event(to_json(event)); };
  CallTrace& trace = pool.runtime().trace();

  const std::vector<SessionLogRoot> roots = existing_session_roots(home);
  SessionIndexSummary summary;
  summary.root_count = roots.size();
  VESK_TRY(send(index_event::Started{summary.root_count}));

  const matcher::ProjectMatcher matcher(VESK_TRY(file_indexer::load_project_roots(pool)));
  // The long lines of the whole run, both roots, are held under the cache's one budget, which the watcher's passes
  // and any other run share.
  if (limits.budget == nullptr) limits.budget = pool.attachment<LineBudget>().get();

  trace.mark("index.project_roots");
  VESK_TRY(pool.with_connection(purge_stale));
  trace.mark("index.purged");

  for (const auto& root : roots) {
    const std::string source(source_text(root.source));
    if (root.source == store::SessionSource::Codex) {
      const std::string index_folder = file_indexer::source_path_text(root.path / "index");
      VESK_TRY(pool.with_connection(
          [&](store::Connection& db) { return repo::delete_sessions_under_path(db, index_folder); }));
    }
    VESK_TRY(send(index_event::SourceStarted{source, file_indexer::source_path_text(root.path)}));

    const auto files = VESK_TRY(list_session_files(root.path));
    trace.mark("index.walked", 0, files.size());
    auto results = parallel::index_files_in_parallel(files, pool, matcher, root.source, limits);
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
  const std::int64_t unmatched = VESK_TRY(pool.with_connection(repo::count_unmatched_sessions));
  summary.unmatched_count = static_cast<std::uint64_t>(std::max<std::int64_t>(unmatched, 0));

  const std::int64_t now = now_unix_millis();
  auto rebuilt = pool.with_connection([&](store::Connection& db) {
    return store::daily_activity::rebuild_daily_activity_in_transaction(db, kDailyActivityDays, now);
  });
  trace.mark("index.daily_activity");
  if (rebuilt) {
    VESK_TRY(send(index_event::App{events::DailyActivityUpdated{}}));
  } else {
    std::cerr << "daily_activity rebuild failed after session index: " << rebuilt.error().display() << std::endl;
  }

  VESK_TRY(send(index_event::Finished{summary.files_processed, summary.sessions_persisted, summary.unmatched_count,
                                      summary.error_count}));
  return summary;
}

}  // namespace vesk::sessions::indexer
