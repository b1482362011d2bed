// Test fixture for the session indexer: a migrated cache.db behind a real pool, a temporary home folder, projects
// stored through the project repository, and readers of the two session tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "sessions/file_indexer.h"
#include "sessions/repo.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "store/project_repo.h"
#include "support/temp_dir.h"

namespace vesk::sessions::testing {

template <class T>
T value_or_throw(Result<T> r) {
  if (!r) throw std::runtime_error(r.error().debug());
  return std::move(*r);
}
inline void ok_or_throw(Result<void> r) {
  if (!r) throw std::runtime_error(r.error().debug());
}

class IndexFixture {
 public:
  IndexFixture() : runtime_(1, 4) {
    pool_ = store::Pool::create(dir_ / "cache.db", runtime_);
    ok_or_throw(pool_->with_connection([](store::Connection& db) { return store::migrate_to_latest(db); }));
    std::filesystem::create_directories(home());
  }

  store::Pool& pool() { return *pool_; }
  std::shared_ptr<store::Pool> shared_pool() { return pool_; }
  Runtime& runtime() { return runtime_; }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path claude_root() const { return home() / ".claude/projects"; }
  std::filesystem::path codex_root() const { return home() / ".codex/sessions"; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // A project row whose root folder text is `root_path` (it need not exist).
  void add_project(const std::string& id, const std::string& root_path, std::int64_t last_scanned_at = 1000) {
    store::project_repo::ProjectRow row;
    row.id = id;
    row.name = id;
    row.root_path = root_path;
    row.planning_path = root_path + "/.planning";
    row.next_command = "/vesk-next";
    row.parsed_blob = "{}";
    row.last_scanned_at = last_scanned_at;
    ok_or_throw(pool_->with_connection(
        [&](store::Connection& db) { return store::project_repo::upsert_project(db, row, {}, last_scanned_at); }));
  }

  std::vector<ProjectRoot> roots() { return value_or_throw(file_indexer::load_project_roots(*pool_)); }

  std::vector<SessionRecord> sessions() {
    return value_or_throw(pool_->with_connection([](store::Connection& db) -> Result<std::vector<SessionRecord>> {
      auto stmt = db.prepare(
          "SELECT id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, duration_ms, "
          "message_count, tokens_in, tokens_out, model, attribution_method, index_error FROM sessions ORDER BY id");
      if (!stmt) return fail(stmt.error());
      std::vector<SessionRecord> out;
      for (;;) {
        auto row = stmt->step();
        if (!row) return fail(row.error());
        if (!*row) return out;
        auto s = repo::map_session_row(*stmt);
        if (!s) return fail(s.error());
        out.push_back(std::move(*s));
      }
    }));
  }

  std::optional<SessionIndexState> state(const std::filesystem::path& path) {
    const std::string key = file_indexer::source_path_text(path);
    return value_or_throw(
        pool_->with_connection([&](store::Connection& db) { return repo::get_index_state(db, key); }));
  }

  std::int64_t count(std::string_view sql) {
    return value_or_throw(pool_->with_connection([&](store::Connection& db) -> Result<std::int64_t> {
      auto stmt = db.prepare(sql);
      if (!stmt) return fail(stmt.error());
      auto row = stmt->step();
      if (!row) return fail(row.error());
      return stmt->int64(0);
    }));
  }

  // Every row of `sql` as text: its first `columns` columns joined by "|" (NULL for null), one line per row.
  std::string text_rows(std::string_view sql, int columns) {
    return value_or_throw(pool_->with_connection([&](store::Connection& db) -> Result<std::string> {
      auto stmt = db.prepare(sql);
      if (!stmt) return fail(stmt.error());
      std::string out;
      for (;;) {
        auto row = stmt->step();
        if (!row) return fail(row.error());
        if (!*row) return out;
        for (int c = 0; c < columns; ++c) out += stmt->optional_text(c).value_or("NULL") + "|";
        out += '\n';
      }
    }));
  }

  // What the cache lists for its sessions, every column but the write times and the change count: the session rows
  // with their local fields, the resume points with the files' identities, the totals kept with them, the chart
  // totals the triggers keep and the daily activity. Two caches that indexed the same files list the same.
  std::string listing() {
    const std::pair<std::string_view, int> tables[] = {
        {"SELECT id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, duration_ms, "
         "message_count, tokens_in, tokens_out, model, attribution_method, index_error, cache_read_tokens, "
         "cache_creation_tokens, local_day, local_hour, local_wday FROM sessions ORDER BY id",
         20},
        {"SELECT source_path, source, file_size, file_mtime, last_parsed_byte_offset, live_partial, last_error, "
         "file_device, file_inode, file_change_ns, offset_hash FROM session_index_state ORDER BY source_path",
         11},
        {"SELECT * FROM session_index_totals ORDER BY source_path", 14},
        {"SELECT * FROM session_source_totals ORDER BY 1", 3},
        {"SELECT * FROM session_project_totals ORDER BY 1, 2", 6},
        {"SELECT * FROM session_day_totals ORDER BY 1, 2", 7},
        {"SELECT * FROM session_hour_totals ORDER BY 1, 2, 3", 5},
        {"SELECT * FROM session_project_day_totals ORDER BY 1, 2, 3", 9},
        {"SELECT date, session_count, token_total, top_project_id FROM daily_activity ORDER BY date", 4},
    };
    std::string out;
    for (auto [sql, columns] : tables)
      out += std::string(sql.substr(sql.find(" FROM ") + 6)) + ":\n" + text_rows(sql, columns);
    return out;
  }

  // Every column of both tables as text, to show that a pass changed nothing at all.
  std::string dump() {
    return value_or_throw(pool_->with_connection([](store::Connection& db) -> Result<std::string> {
      std::string out;
      const std::pair<std::string_view, int> tables[] = {
          {"SELECT * FROM sessions ORDER BY id", 19}, {"SELECT * FROM session_index_state ORDER BY source_path", 12}};
      for (auto [sql, columns] : tables) {
        auto stmt = db.prepare(sql);
        if (!stmt) return fail(stmt.error());
        for (;;) {
          auto row = stmt->step();
          if (!row) return fail(row.error());
          if (!*row) break;
          for (int c = 0; c < columns; ++c) {
            auto v = stmt->optional_text(c);
            out += v ? *v : std::string("NULL");
            out += '|';
          }
          out += '\n';
        }
      }
      return out;
    }));
  }

 private:
  vesk::testing::TempDir dir_;
  Runtime runtime_;
  std::shared_ptr<store::Pool> pool_;
};

}  // namespace vesk::sessions::testing
