// Snapshot persistence. The phase-plan and item rows are made from the snapshot JSON as stored, not from the
// record in memory, so the cache rows always agree with the blob that the queries read back.
#include "scan/persistence.h"

#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "core/clock.h"
#include "parser/normalize.h"
#include "parser/snapshot_json.h"
#include "settings/input.h"
#include "settings/settings.h"

namespace vesk::scan::persistence {

namespace {

constexpr std::string_view kParseErrorStatus = "parseError";

store::project_repo::ScanLogEntry log_entry(const SnapshotWrite& job, std::string file_path, std::string message) {
  store::project_repo::ScanLogEntry e;
  e.project_id = job.project_id;
  e.root_path = job.root_text;
  e.planning_path = job.planning_text;
  e.file_path = std::move(file_path);
  e.status = std::string(kParseErrorStatus);
  e.message = std::move(message);
  e.errors_json = job.issues_json;
  return e;
}

std::optional<std::string> real_path_of(std::string_view text) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(std::string(text).c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The write under another id: the row, its plans and the snapshot JSON all carry the new one.
Result<SnapshotWrite> with_project_id(const SnapshotWrite& job, const std::string& id) {
  auto snapshot = parser::deserialize_snapshot(job.record.parsed_blob);
  if (!snapshot) return fail(AppError::store(snapshot.error().display(), snapshot.error().code()));
  snapshot->project_id = id;
  SnapshotWrite moved = job;
  moved.project_id = id;
  moved.record.id = id;
  moved.record.parsed_blob = parser::serialize_snapshot(*snapshot);
  for (auto& row : moved.plan_rows) row.project_id = id;
  return moved;
}

}  // namespace

bool stored_root_is_this_folder(std::string_view stored_root, std::string_view root_text) {
  const auto stored = real_path_of(stored_root);
  // A row whose folder is gone holds the id for nobody: as before, the project stored now takes the row over.
  if (!stored) return true;
  const auto current = real_path_of(root_text);
  return current && *stored == *current;
}

std::int64_t now_unix_millis() {
  return ::vesk::now_unix_millis();
}

Result<ProjectRow> build_project_record(const parser::ProjectSnapshot& snapshot,
                                        const std::optional<parser::ParseIssue>& first_issue,
                                        std::int64_t now_seconds) {
  ProjectRow row;
  row.id = snapshot.project_id;
  row.name = snapshot.project_name;
  row.root_path = snapshot.root_path;
  row.planning_path = snapshot.planning_path;
  if (snapshot.current_milestone) {
    row.current_milestone_name = snapshot.current_milestone->name;
    row.current_milestone_index = static_cast<std::int64_t>(snapshot.current_milestone->index);
  }
  if (snapshot.current_phase) {
    row.current_phase_number = snapshot.current_phase->number;
    row.current_phase_name = snapshot.current_phase->name;
  }
  row.milestone_progress_pct = static_cast<double>(snapshot.milestone_progress_pct);
  row.next_command = snapshot.next_command;  // the repository stores "/vesk-next" for a blank one
  row.parsed_blob = parser::serialize_snapshot(snapshot);
  if (first_issue) row.parse_error = first_issue->message;
  row.last_activity_at = std::nullopt;
  row.last_scanned_at = now_seconds;
  return row;
}

Result<std::vector<PhasePlanRow>> build_phase_plan_rows(std::string_view project_id, std::string_view snapshot_json,
                                                        std::int64_t now_millis) {
  auto snapshot = parser::deserialize_snapshot(snapshot_json);
  if (!snapshot) return fail(AppError::store(snapshot.error().display(), snapshot.error().code()));
  std::vector<PhasePlanRow> rows;
  rows.reserve(snapshot->phase_plans.size());
  std::size_t position = 0;
  for (const auto& plan : snapshot->phase_plans) {
    ++position;
    PhasePlanRow row;
    row.project_id = std::string(project_id);
    // The snapshot keeps the front matter's text ("08-keyboard-admin-bar"); the row keeps the phase it names.
    row.phase_number = parser::roadmap::plan_phase_key(plan.phase.number);
    row.phase_name = plan.phase.name;
    row.plan_number = plan.plan;
    row.plan_path = !plan.plan_path.empty()
                        ? plan.plan_path
                        : "phase-" + plan.phase.number + "/plan-" +
                              (plan.plan.empty() ? std::string("unknown") : plan.plan) + "-" + std::to_string(position);
    // Complete by its summary file or by every checkbox ticked (items are stored only for plans with a path);
    // only a plan that becomes complete gets now.
    const bool all_ticked =
        !plan.plan_path.empty() && !plan.items.empty() &&
        std::all_of(plan.items.begin(), plan.items.end(), [](const parser::PlanItem& item) { return item.checked; });
    const bool complete = plan.completed || all_ticked;
    row.completed_at = plan.completed_at ? plan.completed_at
                       : complete        ? std::optional<std::int64_t>(now_millis)
                                         : std::nullopt;
    row.keep_stored_completion = complete && !plan.completed_at;
    row.checklist_json = parser::write_checklist_items_json(plan.checklist);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::vector<PlanItemSet>> build_plan_item_sets(std::string_view project_id, std::string_view snapshot_json) {
  auto snapshot = parser::deserialize_snapshot(snapshot_json);
  if (!snapshot) return fail(AppError::store(snapshot.error().display(), snapshot.error().code()));
  std::vector<PlanItemSet> sets;
  for (const auto& plan : snapshot->phase_plans) {
    if (plan.plan_path.empty()) continue;
    std::vector<PlanItemRow> items;
    items.reserve(plan.items.size());
    for (const auto& item : plan.items)
      items.push_back(PlanItemRow{std::string(project_id), plan.plan_path, static_cast<std::int64_t>(item.ord),
                                  item.text, item.checked, static_cast<std::int64_t>(item.line_no)});
    sets.emplace_back(plan.plan_path, std::move(items));
  }
  return sets;
}

Result<std::string> write_snapshot(store::Connection& db, const SnapshotWrite& given) {
  // One transaction for the whole project: a cache rebuild (or another store of the project) can no longer come
  // between its id claim, its row and its items or scan-log rows, and a failure leaves nothing of this store
  // behind. The repository's own transactions become savepoints inside it.
  auto tx = VESK_TRY(store::Transaction::begin(db));
  // Another folder may already hold this id (a collision of the 32-bit path hash): this one gets its own.
  auto id = VESK_TRY(store::project_repo::claim_project_id(
      db, given.project_id, given.record.root_path,
      [&](std::string_view stored) { return stored_root_is_this_folder(stored, given.record.root_path); }));
  std::optional<SnapshotWrite> renamed;
  if (id != given.project_id) {
    renamed = VESK_TRY(with_project_id(given, id));
  }
  const SnapshotWrite& job = renamed ? *renamed : given;

  auto sets = VESK_TRY(build_plan_item_sets(job.project_id, job.record.parsed_blob));
  VESK_TRY(store::project_repo::upsert_project(db, job.record, job.plan_rows, job.now_seconds));

  for (const auto& [plan_path, items] : sets) {
    // The upsert has just removed every item of the project, and completion ignores a plan without items, so
    // storing an empty list would change nothing: skip its two statements (most plans have no checkbox items).
    if (items.empty()) continue;
    auto stored = store::project_repo::replace_plan_items(db, job.project_id, plan_path, items);
    if (stored) stored = store::project_repo::refresh_plan_completion(db, job.project_id, plan_path, job.now_millis);
    if (stored) continue;
    // One plan's items failing is that plan's problem, logged; the other plans are still stored.
    VESK_TRY(
        store::project_repo::insert_scan_log(db, log_entry(job, plan_path, stored.error().display()), job.now_seconds));
  }
  for (const auto& issue : job.issues) {
    VESK_TRY(store::project_repo::insert_scan_log(db, log_entry(job, issue.file_path, issue.message), job.now_seconds));
  }
  VESK_TRY(tx.commit());
  return job.project_id;
}

asio::awaitable<Result<std::string>> persist_snapshot(store::Pool& pool, scan::ProjectCandidate candidate,
                                                      scan::ProjectIdentity identity,
                                                      parser::ProjectSnapshot snapshot) {
  SnapshotWrite job;
  job.now_seconds = settings::now_unix_seconds();
  job.now_millis = now_unix_millis();
  job.issues = snapshot.parse_issues;
  job.issues_json = parser::write_parse_issues_json(job.issues);
  std::optional<parser::ParseIssue> first;
  if (!job.issues.empty()) first = job.issues.front();
  auto record = build_project_record(snapshot, first, job.now_seconds);
  if (!record) co_return fail(record.error());
  job.record = std::move(*record);
  auto rows = build_phase_plan_rows(snapshot.project_id, job.record.parsed_blob, job.now_millis);
  if (!rows) co_return fail(rows.error());
  job.plan_rows = std::move(*rows);
  job.root_text = settings::display_path(candidate.root_path);
  job.planning_text = settings::display_path(candidate.planning_path);
  job.project_id = std::move(identity.id);

  // Captures a pointer into this frame only: g++ 12 miscompiles the closure copies of the blocking hand-off and
  // destroys one that was never built, which is harmless only for a closure without destructor.
  auto write = [j = &job](store::Connection& db) { return write_snapshot(db, *j); };
  auto written = co_await pool.run(std::move(write));
  // A job that could not finish (a thrown exception in a blocking task) is a storage failure here.
  if (!written && written.error().kind() != AppError::Kind::Store)
    co_return fail(AppError::store(written.error().display(), written.error().code()));
  co_return written;
}

}  // namespace vesk::scan::persistence
