// The only writer of `projects`, `phase_plans`, `plan_items` and `scan_log`, and the two reads of `projects`.
// Units: project and scan-log times are whole seconds; plan completion times are milliseconds. A plan keeps the
// completion time it first got while it stays complete, so re-scans do not move it to the time of the re-scan.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "store/connection.h"
#include "store/pool.h"

namespace vesk::store::project_repo {

// The next command stored when a project gives none (empty or white space only).
inline constexpr std::string_view kDefaultNextCommand = "/vesk-next";

// The values of one `projects` row that upsert_project writes, in column order.
struct ProjectRow {
  std::string id;
  std::string name;
  std::string root_path;
  std::string planning_path;
  std::optional<std::string> current_milestone_name;
  std::optional<std::int64_t> current_milestone_index;
  std::optional<std::string> current_phase_number;
  std::optional<std::string> current_phase_name;
  double milestone_progress_pct = 0.0;
  std::string next_command;
  std::string parsed_blob;  // the stored ProjectSnapshot JSON, kept as text
  std::optional<std::string> parse_error;
  std::optional<std::int64_t> last_activity_at;
  std::int64_t last_scanned_at = 0;  // whole seconds

  friend bool operator==(const ProjectRow&, const ProjectRow&) = default;
};

// One row of `projects` as the reads return it: the fourteen fields above, then created_at and updated_at
// (whole seconds).
struct StoredProject : ProjectRow {
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  friend bool operator==(const StoredProject&, const StoredProject&) = default;
};
// The name other subsystems know the stored row by.
using ProjectRecord = StoredProject;

struct PhasePlanRow {
  std::string project_id;
  std::string phase_number;
  std::optional<std::string> phase_name;
  std::optional<std::string> plan_number;
  std::string plan_path;
  std::optional<std::int64_t> completed_at;  // milliseconds
  std::string checklist_json;
  // The plan is complete now and its snapshot gives no completion time of its own: a time stored by an earlier
  // scan wins over `completed_at`, so re-scanning never moves a finished plan to the week of the re-scan.
  bool keep_stored_completion = false;

  friend bool operator==(const PhasePlanRow&, const PhasePlanRow&) = default;
};

struct PlanItemRow {
  std::string project_id;
  std::string plan_path;
  std::int64_t ord = 0;
  std::string text;
  bool checked = false;
  std::int64_t line_no = 0;

  friend bool operator==(const PlanItemRow&, const PlanItemRow&) = default;
};

// One `scan_log` row without its id (AUTOINCREMENT) and time.
struct ScanLogEntry {
  std::optional<std::string> project_id;
  std::optional<std::string> root_path;
  std::optional<std::string> planning_path;
  std::optional<std::string> file_path;
  std::string status;
  std::optional<std::string> message;
  std::string errors_json = "[]";

  friend bool operator==(const ScanLogEntry&, const ScanLogEntry&) = default;
};

// One transaction: upserts the project row (created_at kept for a known id), replaces all its phase plans (and
// with them, by cascade, all its checklist items), each with updated_at = now_seconds. A plan given without a
// completion time keeps the one it had stored. Errors: Store (SQLite's message); rolled back, never half-written.
Result<void> upsert_project(Connection& db, const ProjectRow& project, std::span<const PhasePlanRow> plans,
                            std::int64_t now_seconds);

// Whether a stored row's root_path names the folder being stored (the caller decides, links resolved).
using SameFolder = std::function<bool(std::string_view stored_root_path)>;

// The id a project folder is stored under. Ids carry 32 bits of a path hash, so two folders with one name can
// meet on one id; the second must not overwrite the first. A folder that has a row (same root_path text) keeps
// that row's id, whatever it is. Otherwise `id` when no row holds it, or the row that holds it is this folder
// (`same_folder` says so: the same folder by another path, or a stored folder that is gone, whose row is taken
// over); otherwise the first of a fixed sequence of derived ids (the same slug, "-", eight other hex digits from
// the id, the root path and an attempt number) that is free or already this folder's. Store after 64 misses.
Result<std::string> claim_project_id(Connection& db, std::string_view id, std::string_view root_path,
                                     const SameFolder& same_folder);

// One transaction: the plan's items replaced by `items` in order. The plan must exist; positions must be distinct.
Result<void> replace_plan_items(Connection& db, std::string_view project_id, std::string_view plan_path,
                                std::span<const PlanItemRow> items);

// The completion rule, no transaction of its own: no items → unchanged; every item checked → the stored time if
// the plan was already complete, else now_millis; otherwise NULL. A plan that does not exist is not an error.
Result<void> refresh_plan_completion(Connection& db, std::string_view project_id, std::string_view plan_path,
                                     std::int64_t now_millis);

// One insert in autocommit mode; created_at = now_seconds.
Result<void> insert_scan_log(Connection& db, const ScanLogEntry& entry, std::int64_t now_seconds);

// One transaction: deletes all phase plans (and items), scan-log rows and projects. Sessions and daily-activity
// rows stay, their project references set to NULL.
Result<void> clear_cache(Connection& db);

// The project with exactly this id, or none.
Result<std::optional<StoredProject>> get_project(Connection& db, std::string_view project_id);

// All projects, most recently active first (last_activity_at, else last_scanned_at), ties by name ignoring ASCII
// case. The first row that does not read fails the whole call.
Result<std::vector<StoredProject>> list_projects(Connection& db);

// Reads the sixteen columns of the current row (in StoredProject order, starting at column 0). Text columns must
// hold TEXT, optional ones NULL or their type, the progress REAL or INTEGER, the three times INTEGER.
Result<StoredProject> map_project_row(const Statement& row);

}  // namespace vesk::store::project_repo

namespace vesk::store {

// list_projects on one pooled connection, on a blocking worker.
asio::awaitable<Result<std::vector<project_repo::StoredProject>>> interact_list_projects(Pool& pool);

}  // namespace vesk::store
