// A migrated cache database in a temporary folder, with small builders that seed its tables by plain INSERTs so a
// test states exactly the rows the queries read. Time zones are pinned with ScopedTimeZone (support/scoped_env.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "store/connection.h"
#include "store/local_time.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vesk::testing {

// Tests fill these seeds with designated initialisers, which must follow the order of the fields,
// so reordering fields breaks the callers.
struct ProjectSeed {
  std::string id{};
  // When empty, the id is stored as the name.
  std::string name{};
  std::optional<std::string> current_milestone_name{};
  std::optional<std::string> current_phase_number{};
  std::optional<std::string> current_phase_name{};
  double milestone_progress_pct = 0.0;
  std::string next_command = "/vesk-next";
  std::string parsed_blob = "{}";
  std::optional<std::string> parse_error{};
  std::optional<std::int64_t> last_activity_at{};
  // Also stored as created_at and updated_at.
  std::int64_t last_scanned_at = 1'700'000'000;
  std::string root_path{};      // default: /home/u/<id>
  std::string planning_path{};  // default: <root>/.planning
};

// Optional fields left unset are stored as NULL, while the message count and the two cache token
// counts are stored as 0. Tests can therefore tell "unknown" from "zero" for input and output
// tokens but not for cache tokens.
struct SessionSeed {
  std::string id{};
  // Not derived from the id: a session called "codex:b" needs its source set as well.
  std::string source = "claude";
  std::optional<std::string> project_id{};
  // Milliseconds since 1970. The local day, hour and weekday columns are worked out from it on
  // insert.
  std::optional<std::int64_t> started_at{};
  std::optional<std::int64_t> ended_at{};
  // Stored as given and not checked against started_at and ended_at, so a seed may hold a duration
  // without either.
  std::optional<std::int64_t> duration_ms{};
  std::int64_t message_count = 0;
  std::optional<std::int64_t> tokens_in{};
  std::optional<std::int64_t> tokens_out{};
  std::int64_t cache_read_tokens = 0;
  std::int64_t cache_creation_tokens = 0;
  std::optional<std::string> model{};
  // Also stored as created_at.
  std::int64_t updated_at = 1'700'000'000;
  std::string source_path{};  // default: /logs/<id>.jsonl
};

struct PlanSeed {
  std::string project_id{};
  std::string phase_number{};
  std::optional<std::string> phase_name{};
  std::optional<std::string> plan_number{};
  std::string plan_path{};
  std::optional<std::int64_t> completed_at{};
};

// Owns the folder, the database file and the one open connection. The void helpers use ASSERT_,
// which returns from the helper alone: the test is marked as failed but carries on unless it
// checks for that.
class QueryDb {
 public:
  // EXPECT_ is used because ASSERT_ does not compile in a constructor.
  QueryDb() {
    auto conn = store::Connection::open(dir_ / "cache.db");
    EXPECT_TRUE(conn) << conn.error().debug();
    db_.emplace(std::move(*conn));
    // SQLite enforces foreign keys per connection, so settings of this kind have to be applied
    // each time a database is opened.
    EXPECT_TRUE(store::apply_connection_pragmas(*db_));
    auto migrated = store::migrate_to_latest(*db_);
    EXPECT_TRUE(migrated) << migrated.error().debug();
  }

  store::Connection& db() { return *db_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path cache_path() const { return dir_ / "cache.db"; }

  void exec(const std::string& sql) {
    auto r = db_->exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().debug();
  }

  // Fills in the paths that a test leaves out: id "alpha" gives root /home/u/alpha and planning
  // path /home/u/alpha/.planning. Re-attribution tests build their roots in the same form, so the
  // two must stay in step.
  void add_project(const ProjectSeed& p) {
    const std::string root = p.root_path.empty() ? "/home/u/" + p.id : p.root_path;
    const std::string planning = p.planning_path.empty() ? root + "/.planning" : p.planning_path;
    // Parameter ?13 is used three times, giving the scan, creation and update times one value. The
    // milestone index is fixed at NULL.
    auto stmt = db_->prepare(
        "INSERT INTO projects (id, name, root_path, planning_path, current_milestone_name, current_milestone_index, "
        "current_phase_number, current_phase_name, milestone_progress_pct, next_command, parsed_blob, parse_error, "
        "last_activity_at, last_scanned_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, ?13)");
    ASSERT_TRUE(stmt) << stmt.error().debug();
    stmt->bind(1, p.id).bind(2, p.name.empty() ? p.id : p.name).bind(3, root).bind(4, planning);
    stmt->bind(5, p.current_milestone_name).bind(6, p.current_phase_number).bind(7, p.current_phase_name);
    stmt->bind(8, p.milestone_progress_pct).bind(9, p.next_command).bind(10, p.parsed_blob).bind(11, p.parse_error);
    stmt->bind(12, p.last_activity_at).bind(13, p.last_scanned_at);
    auto r = stmt->run();
    ASSERT_TRUE(r) << r.error().debug();
  }

  // SQLite computes the three local fields inside the INSERT from ?5, the start, under the zone in
  // force at that moment. A later zone change leaves them as they are until they are re-derived.
  // The cwd column is not written, so a test that needs it sets it with an UPDATE.
  void add_session(const SessionSeed& s) {
    auto stmt = db_->prepare(
        "INSERT INTO sessions (id, source, source_path, project_id, started_at, ended_at, duration_ms, "
        "message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at, "
        "cache_read_tokens, cache_creation_tokens, local_day, local_hour, local_wday) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'cwd', ?12, ?12, ?13, ?14, " +
        store::local_time::fields_of("?5") + ")");
    ASSERT_TRUE(stmt) << stmt.error().debug();
    stmt->bind(1, s.id).bind(2, s.source).bind(3, s.source_path.empty() ? "/logs/" + s.id + ".jsonl" : s.source_path);
    stmt->bind(4, s.project_id).bind(5, s.started_at).bind(6, s.ended_at).bind(7, s.duration_ms);
    stmt->bind(8, s.message_count).bind(9, s.tokens_in).bind(10, s.tokens_out).bind(11, s.model);
    stmt->bind(12, s.updated_at).bind(13, s.cache_read_tokens).bind(14, s.cache_creation_tokens);
    auto r = stmt->run();
    ASSERT_TRUE(r) << s.id << ": " << r.error().debug();
  }

  // The checklist is fixed at an empty array and updated_at at 0. A plan without a completion time
  // gets NULL there.
  void add_plan(const PlanSeed& p) {
    auto stmt = db_->prepare(
        "INSERT INTO phase_plans (project_id, phase_number, phase_name, plan_number, plan_path, checklist_json, "
        "updated_at, completed_at) VALUES (?1, ?2, ?3, ?4, ?5, '[]', 0, ?6)");
    ASSERT_TRUE(stmt) << stmt.error().debug();
    stmt->bind(1, p.project_id).bind(2, p.phase_number).bind(3, p.phase_name).bind(4, p.plan_number);
    stmt->bind(5, p.plan_path).bind(6, p.completed_at);
    auto r = stmt->run();
    ASSERT_TRUE(r) << r.error().debug();
  }

  // Adds the item alone. The plan it names by project and path is not created here.
  void add_item(const std::string& project_id, const std::string& plan_path, std::int64_t ord, const std::string& text,
                bool checked, std::int64_t line_no) {
    auto stmt = db_->prepare(
        "INSERT INTO plan_items (project_id, plan_path, ord, text, checked, line_no) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ASSERT_TRUE(stmt) << stmt.error().debug();
    stmt->bind(1, project_id).bind(2, plan_path).bind(3, ord).bind(4, text).bind(5, checked).bind(6, line_no);
    auto r = stmt->run();
    ASSERT_TRUE(r) << r.error().debug();
  }

  // Writes the figures as given, not derived from the sessions table, so a row may state totals
  // that no stored session supports.
  void add_daily(const std::string& date, std::int64_t sessions, std::int64_t tokens,
                 const std::optional<std::string>& top_project_id) {
    auto stmt = db_->prepare(
        "INSERT INTO daily_activity (date, session_count, token_total, top_project_id, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 0)");
    ASSERT_TRUE(stmt) << stmt.error().debug();
    stmt->bind(1, date).bind(2, sessions).bind(3, tokens).bind(4, top_project_id);
    auto r = stmt->run();
    ASSERT_TRUE(r) << r.error().debug();
  }

 private:
  // Declared before db_, so it is destroyed after it: the connection goes first, while its folder
  // still exists.
  TempDir dir_;
  // Optional because the connection is opened in the constructor body, after the folder exists.
  std::optional<store::Connection> db_{};
};

}  // namespace vesk::testing
