// Project repository statements. Each transactional function opens its own write transaction (a savepoint when
// the caller already holds one) and leaves the tables as they were on any failure (the Transaction guard rolls back).
#include "store/project_repo.h"

#include "store/bulk_update.h"
#include "store/session_totals.h"

#include <cstdio>
#include <map>
#include <utility>

#include "store/white_space.h"

namespace vesk::store::project_repo {

namespace {

// One column list serves the insert and both selects, so its order fixes three things at once: the
// parameter numbers ?1 to ?14, the trailing created_at and updated_at, and the positions
// map_project_row reads from 0 to 15. A new column has to be added in all of them.
#define VESK_PROJECT_COLUMNS                                                                                    \
  "id, name, root_path, planning_path, current_milestone_name, current_milestone_index, current_phase_number, " \
  "current_phase_name, milestone_progress_pct, next_command, parsed_blob, parse_error, last_activity_at, "      \
  "last_scanned_at, created_at, updated_at"

// Parameter 15 fills both created_at and updated_at on a first insert. On a conflict created_at is
// missing from the SET list, so it keeps its first value. Only a clash on id turns into an update;
// a root_path held by a row with another id fails the statement. Updating in place also keeps
// sessions attached, which deleting the row would not.
constexpr std::string_view kUpsertProject =
    "INSERT INTO projects (" VESK_PROJECT_COLUMNS
    ") "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15) "
    "ON CONFLICT(id) DO UPDATE SET "
    "name = excluded.name, "
    "root_path = excluded.root_path, "
    "planning_path = excluded.planning_path, "
    "current_milestone_name = excluded.current_milestone_name, "
    "current_milestone_index = excluded.current_milestone_index, "
    "current_phase_number = excluded.current_phase_number, "
    "current_phase_name = excluded.current_phase_name, "
    "milestone_progress_pct = excluded.milestone_progress_pct, "
    "next_command = excluded.next_command, "
    "parsed_blob = excluded.parsed_blob, "
    "parse_error = excluded.parse_error, "
    "last_activity_at = excluded.last_activity_at, "
    "last_scanned_at = excluded.last_scanned_at, "
    "updated_at = excluded.updated_at";

constexpr std::string_view kRootOfId = "SELECT root_path FROM projects WHERE id = ?1";
constexpr std::string_view kIdOfRoot = "SELECT id FROM projects WHERE root_path = ?1";
// Attempts run from 0 to 64 inclusive: the wanted id itself, then up to 64 derived ones.
constexpr int kMaxIdAttempts = 64;

constexpr std::string_view kStoredCompletion =
    "SELECT plan_path, completed_at FROM phase_plans WHERE project_id = ?1 AND completed_at IS NOT NULL";
constexpr std::string_view kDeletePlans = "DELETE FROM phase_plans WHERE project_id = ?1";
constexpr std::string_view kInsertPlan =
    "INSERT INTO phase_plans (project_id, phase_number, phase_name, plan_number, plan_path, completed_at, "
    "checklist_json, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

constexpr std::string_view kDeleteItems = "DELETE FROM plan_items WHERE project_id = ?1 AND plan_path = ?2";
constexpr std::string_view kInsertItem =
    "INSERT INTO plan_items (project_id, plan_path, ord, text, checked, line_no) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// SUM over no rows is NULL, so COALESCE turns it into 0 and a plan without items reads as 0 of 0.
constexpr std::string_view kCountItems =
    "SELECT COUNT(*), COALESCE(SUM(checked), 0) "
    "FROM plan_items "
    "WHERE project_id = ?1 AND plan_path = ?2";
// A plan that was already complete keeps its first completion time.
constexpr std::string_view kMarkComplete =
    "UPDATE phase_plans "
    "SET completed_at = COALESCE(completed_at, ?3) "
    "WHERE project_id = ?1 AND plan_path = ?2";
constexpr std::string_view kMarkOpen =
    "UPDATE phase_plans "
    "SET completed_at = NULL "
    "WHERE project_id = ?1 AND plan_path = ?2";

constexpr std::string_view kInsertScanLog =
    "INSERT INTO scan_log (project_id, root_path, planning_path, file_path, status, message, errors_json, "
    "created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

constexpr std::string_view kGetProject = "SELECT " VESK_PROJECT_COLUMNS
                                         " FROM projects "
                                         "WHERE id = ?1";
// A project without recorded activity is placed by its last scan instead. Equal times fall back to
// the name, ignoring ASCII case.
constexpr std::string_view kListProjects = "SELECT " VESK_PROJECT_COLUMNS
                                           " FROM projects "
                                           "ORDER BY COALESCE(last_activity_at, last_scanned_at) DESC, "
                                           "name COLLATE NOCASE ASC";

#undef VESK_PROJECT_COLUMNS

// Blank input, such as "   ", gives the default; other text is stored untrimmed. The result may
// point into `given`, which must outlive its use.
std::string_view next_command_to_store(const std::string& given) {
  return trim_unicode_white_space(given).empty() ? kDefaultNextCommand : std::string_view(given);
}

// Opens no transaction, so it must run inside one: a failure after the delete would otherwise
// leave the project without its plans. An empty `plans` removes all stored plans.
Result<void> write_project(Connection& db, const ProjectRow& project, std::span<const PhasePlanRow> plans,
                           std::int64_t now_seconds) {
  auto upsert = VESK_TRY(db.prepare(kUpsertProject));
  upsert.bind(1, project.id)
      .bind(2, project.name)
      .bind(3, project.root_path)
      .bind(4, project.planning_path)
      .bind(5, project.current_milestone_name)
      .bind(6, project.current_milestone_index)
      .bind(7, project.current_phase_number)
      .bind(8, project.current_phase_name)
      .bind(9, project.milestone_progress_pct)
      .bind(10, next_command_to_store(project.next_command))
      .bind(11, project.parsed_blob)
      .bind(12, project.parse_error)
      .bind(13, project.last_activity_at)
      .bind(14, project.last_scanned_at)
      .bind(15, now_seconds);
  VESK_TRY(upsert.run());

  // Completion times stored before the plans are replaced, so a plan that is still complete keeps its own.
  std::map<std::string, std::int64_t, std::less<>> stored_completion;
  {
    // The inner block ends this read before the delete and the inserts change the table it walks.
    auto read = VESK_TRY(db.prepare(kStoredCompletion));
    read.bind(1, project.id);
    for (;;) {
      auto row = VESK_TRY(read.step());
      if (!row) break;
      auto path = VESK_TRY(read.checked_text(0));
      auto completed = VESK_TRY(read.checked_int64(1));
      stored_completion.emplace(std::move(path), completed);
    }
  }

  // The delete goes by project.id, while the inserts use each plan's own project_id, so the two
  // must agree for the set to be replaced as a whole.
  auto remove = VESK_TRY(db.prepare(kDeletePlans));
  remove.bind(1, project.id);
  VESK_TRY(remove.run());

  auto insert = VESK_TRY(db.prepare(kInsertPlan));
  for (const auto& plan : plans) {
    std::optional<std::int64_t> completed_at = plan.completed_at;
    // With a stored time of 1000 and a given time of 2000, a plan with the flag gets 1000 and one
    // without it gets 2000. With the flag but no stored time, the given value stands, empty or
    // not.
    if (plan.keep_stored_completion) {
      if (auto it = stored_completion.find(plan.plan_path); it != stored_completion.end()) completed_at = it->second;
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
    // round starts with a reset.
    insert.reset();
    insert.bind(1, plan.project_id)
        .bind(2, plan.phase_number)
        .bind(3, plan.phase_name)
        .bind(4, plan.plan_number)
        .bind(5, plan.plan_path)
        .bind(6, completed_at)
        .bind(7, plan.checklist_json)
        .bind(8, now_seconds);
    VESK_TRY(insert.run());
  }
  return {};
}

// Needs a surrounding transaction like write_project. It leaves the plan's completed_at alone;
// refresh_plan_completion derives that from the rows written here.
Result<void> write_items(Connection& db, std::string_view project_id, std::string_view plan_path,
                         std::span<const PlanItemRow> items) {
  auto remove = VESK_TRY(db.prepare(kDeleteItems));
  remove.bind(1, project_id).bind(2, plan_path);
  VESK_TRY(remove.run());

  auto insert = VESK_TRY(db.prepare(kInsertItem));
  for (const auto& item : items) {
    insert.reset();
    insert.bind(1, item.project_id)
        .bind(2, item.plan_path)
        .bind(3, item.ord)
        .bind(4, item.text)
        .bind(5, item.checked)
        .bind(6, item.line_no);
    VESK_TRY(insert.run());
  }
  return {};
}

// The attempt-th alternative to `id`: its slug (all before the last "-"), "-", and the low 32 bits of FNV-1a
// over the id, the root path and the attempt number, as eight lower-case hex digits.
std::string derived_id(std::string_view id, std::string_view root_path, int attempt) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  auto feed = [&](std::string_view bytes) {
    for (const char c : bytes) {
      // Plain char may be signed: byte 0xC3 would then widen to 0xFFFFFFFFFFFFFFC3 and give
      // another hash than on a platform where char is unsigned.
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ull;
    }
  };
  feed(id);
  // The separator keeps the field boundary in the hash, so "ab" with "c" and "a" with "bc" are fed
  // as different bytes.
  feed("\n");
  feed(root_path);
  feed("\n" + std::to_string(attempt));
  // Eight digits and the terminating zero.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(static_cast<std::uint32_t>(hash)));
  const std::size_t dash = id.rfind('-');
  // "my-app-12" gives the slug "my-app"; an id without a dash is used whole.
  const std::string_view slug = dash == std::string_view::npos ? id : id.substr(0, dash);
  return std::string(slug) + "-" + digits;
}

// When `work` fails, the early return destroys `tx` uncommitted, which is what undoes the writes.
// A failing commit is returned as the result.
template <class F>
Result<void> in_transaction(Connection& db, F&& work) {
  auto tx = VESK_TRY(Transaction::begin(db));
  VESK_TRY(work());
  return tx.commit();
}

}  // namespace

// The id should come from claim_project_id, since a root_path already stored under another id
// breaks the unique rule and fails the whole write.
Result<void> upsert_project(Connection& db, const ProjectRow& project, std::span<const PhasePlanRow> plans,
                            std::int64_t now_seconds) {
  return in_transaction(db, [&] { return write_project(db, project, plans, now_seconds); });
}

// Only reads and reserves nothing, so the answer holds just until another writer takes the id or
// the path; claiming and writing belong in one transaction.
Result<std::string> claim_project_id(Connection& db, std::string_view id, std::string_view root_path,
                                     const SameFolder& same_folder) {
  // The folder's own row first: it keeps its id (a derived one too), and no other row may be moved onto its
  // root_path, which is unique.
  auto own = VESK_TRY(db.prepare(kIdOfRoot));
  own.bind(1, root_path);
  if (VESK_TRY(own.step())) return own.checked_text(0);
  auto read = VESK_TRY(db.prepare(kRootOfId));
  // The derived ids depend only on the id, the path and the attempt, so the same folder tries the
  // same candidates in the same order.
  for (int attempt = 0; attempt <= kMaxIdAttempts; ++attempt) {
    std::string candidate = attempt == 0 ? std::string(id) : derived_id(id, root_path, attempt);
    read.reset();
    read.bind(1, candidate);
    auto row = VESK_TRY(read.step());
    if (!row) return candidate;
    auto stored = VESK_TRY(read.checked_text(0));
    // A row whose stored path names the same folder in another spelling is reused, and the upsert
    // then rewrites its root_path instead of adding a second project. A candidate held by a
    // different folder leads to the next attempt. `same_folder` may be empty.
    if (stored == root_path || (same_folder && same_folder(stored))) return candidate;
  }
  return fail(AppError::store("no free project id for " + std::string(root_path)));
}

Result<void> replace_plan_items(Connection& db, std::string_view project_id, std::string_view plan_path,
                                std::span<const PlanItemRow> items) {
  return in_transaction(db, [&] { return write_items(db, project_id, plan_path, items); });
}

// Run it after the items are replaced. With 3 of 3 checked, a missing completion time becomes
// now_millis; with 2 of 3 it is cleared. The time is in milliseconds, unlike the seconds used for
// updated_at.
Result<void> refresh_plan_completion(Connection& db, std::string_view project_id, std::string_view plan_path,
                                     std::int64_t now_millis) {
  auto count = VESK_TRY(db.prepare(kCountItems));
  count.bind(1, project_id).bind(2, plan_path);
  auto row = VESK_TRY(count.step());
  if (!row) return fail(AppError::store("Query returned no rows"));
  auto total = VESK_TRY(count.checked_int64(0));
  auto checked = VESK_TRY(count.checked_int64(1));
  // Without this return, 0 checked of 0 would count as complete. A plan without items keeps the
  // completion it has.
  if (total == 0) return {};

  auto update = VESK_TRY(db.prepare(checked == total ? kMarkComplete : kMarkOpen));
  update.bind(1, project_id).bind(2, plan_path);
  // kMarkOpen has no third parameter, so binding one there would be out of range.
  if (checked == total) update.bind(3, now_millis);
  return update.run();
}

// A single insert is atomic by itself and joins the caller's transaction when one is open.
Result<void> insert_scan_log(Connection& db, const ScanLogEntry& entry, std::int64_t now_seconds) {
  auto insert = VESK_TRY(db.prepare(kInsertScanLog));
  insert.bind(1, entry.project_id)
      .bind(2, entry.root_path)
      .bind(3, entry.planning_path)
      .bind(4, entry.file_path)
      .bind(5, entry.status)
      .bind(6, entry.message)
      .bind(7, entry.errors_json)
      .bind(8, now_seconds);
  return insert.run();
}

Result<void> clear_cache(Connection& db) {
  return in_transaction(db, [&]() -> Result<void> {
    // The sessions lose their project as the foreign key would set it, but in one statement with the project-id
    // indexes built again afterwards when many sessions change (the key's action updates them row by row).
    constexpr std::string_view kOrphaned = "FROM sessions WHERE project_id IN (SELECT id FROM projects)";
    auto count = VESK_TRY(db.prepare("SELECT COUNT(*) " + std::string(kOrphaned)));
    auto counted = VESK_TRY(count.step());
    const std::int64_t orphaned = counted ? count.int64(0) : 0;
    // The count is still on its row, and SQLite refuses to drop an index while a statement is
    // reading, so it is reset before the schema changes below.
    count.reset();
    // Below the threshold nothing is done here and the foreign key clears the sessions when the
    // projects are deleted. From the threshold on, they are cleared first and the key finds none
    // left. Triggers are suspended first and resumed last, around the index work. A failure in
    // between is undone by the rollback, which in SQLite covers schema changes too.
    if (orphaned >= kBulkChangeRows) {
      auto triggers = VESK_TRY(session_totals::suspend(db));
      auto indexes = VESK_TRY(suspend_indexes(db, "sessions", {"project_id"}));
      VESK_TRY(db.exec("UPDATE sessions SET project_id = NULL WHERE project_id IN (SELECT id FROM projects)"));
      VESK_TRY(restore_schema(db, indexes));
      VESK_TRY(session_totals::resume(db, triggers));
    }
    // Projects go last, after the plans and log rows that carry their ids. The sessions themselves
    // stay.
    for (std::string_view sql : {"DELETE FROM phase_plans", "DELETE FROM scan_log", "DELETE FROM projects"}) {
      VESK_TRY(db.exec(sql));
    }
    return {};
  });
}

// The statement must stand on a row of a query that selects the shared column list from position
// 0.
Result<StoredProject> map_project_row(const Statement& row) {
  StoredProject p;
  VESK_TRY(row.read_columns(0, p.id, p.name, p.root_path, p.planning_path, p.current_milestone_name,
                            p.current_milestone_index, p.current_phase_number, p.current_phase_name,
                            p.milestone_progress_pct, p.next_command, p.parsed_blob, p.parse_error, p.last_activity_at,
                            p.last_scanned_at, p.created_at, p.updated_at));
  return p;
}

// An unknown id is a success holding an empty optional; an error means the read itself failed.
Result<std::optional<StoredProject>> get_project(Connection& db, std::string_view project_id) {
  auto stmt = VESK_TRY(db.prepare(kGetProject));
  stmt.bind(1, project_id);
  auto row = VESK_TRY(stmt.step());
  if (!row) return std::optional<StoredProject>();
  auto project = VESK_TRY(map_project_row(stmt));
  return std::optional<StoredProject>(std::move(project));
}

// One row that cannot be read fails the whole call, and the rows gathered so far are dropped. An
// empty table gives an empty vector.
Result<std::vector<StoredProject>> list_projects(Connection& db) {
  auto stmt = VESK_TRY(db.prepare(kListProjects));
  std::vector<StoredProject> out;
  for (;;) {
    auto row = VESK_TRY(stmt.step());
    if (!row) return out;
    auto project = VESK_TRY(map_project_row(stmt));
    out.push_back(std::move(project));
  }
}

}  // namespace vesk::store::project_repo

namespace vesk::store {

// The closure captures nothing, so it may be a temporary inside the co_await. The rows are owned
// by the returned vector and outlast the connection's lease.
asio::awaitable<Result<std::vector<project_repo::StoredProject>>> interact_list_projects(Pool& pool) {
  co_return co_await pool.run([](Connection& db) { return project_repo::list_projects(db); });
}

}  // namespace vesk::store
