// Snapshot persistence: one built snapshot into the cache: the project row (with the snapshot JSON), its phase
// plans, their checklist items, their completion, and a scan-log row per parse problem, all in one transaction
// (a plan whose items fail is rolled back alone and logged); everything that needs no database is prepared before
// the single connection checkout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "parser/records.h"
#include "scan/candidate.h"
#include "store/connection.h"
#include "store/pool.h"
#include "store/project_repo.h"

namespace vesk::scan::persistence {

using store::project_repo::PhasePlanRow;
using store::project_repo::PlanItemRow;
using store::project_repo::ProjectRow;

// A plan's path with the item rows of its checklist items.
using PlanItemSet = std::pair<std::string, std::vector<PlanItemRow>>;

// Milliseconds since the Unix epoch; 0 before it.
std::int64_t now_unix_millis();

// The project row from the snapshot: no last activity, the first issue's message as parse error.
Result<ProjectRow> build_project_record(const parser::ProjectSnapshot& snapshot,
                                        const std::optional<parser::ParseIssue>& first_issue, std::int64_t now_seconds);

// One row per phase plan of the stored JSON, in order; a plan without a path gets
// "phase-<number>/plan-<plan or unknown>-<position from 1>". Completion: the plan's own time, else now when it
// is completed, else none. Errors: Store with the JSON reader's text.
Result<std::vector<PhasePlanRow>> build_phase_plan_rows(std::string_view project_id, std::string_view snapshot_json,
                                                        std::int64_t now_millis);

// The item rows of every plan that has a path, grouped per plan in plan order. Errors: Store (JSON reader).
Result<std::vector<PlanItemSet>> build_plan_item_sets(std::string_view project_id, std::string_view snapshot_json);

// Everything the write job needs, prepared beforehand.
struct SnapshotWrite {
  ProjectRow record;  // carries the snapshot JSON in parsed_blob
  std::vector<PhasePlanRow> plan_rows;
  std::string project_id;
  std::string root_text;
  std::string planning_text;
  std::string issues_json;
  std::vector<parser::ParseIssue> issues;
  std::int64_t now_seconds = 0;
  std::int64_t now_millis = 0;
};

// Whether a stored row's root path is the folder `root_text` names: both resolve to one real path, or the stored
// folder no longer exists (its row may be taken over).
bool stored_root_is_this_folder(std::string_view stored_root, std::string_view root_text);

// The job on one connection, in one transaction: the id claimed (a folder whose id another folder's row holds is
// stored under a derived id, never over that row), upsert, per-plan items and completion (a failing plan becomes a
// scan-log row and the next plan goes on), then one scan-log row per issue. Errors: Store; nothing of this store
// stays written then. Returns the id the project is stored under.
Result<std::string> write_snapshot(store::Connection& db, const SnapshotWrite& job);

// Prepares and writes one snapshot; returns the id it is stored under (see write_snapshot). Errors: Store.
asio::awaitable<Result<std::string>> persist_snapshot(store::Pool& pool, scan::ProjectCandidate candidate,
                                                      scan::ProjectIdentity identity, parser::ProjectSnapshot snapshot);

}  // namespace vesk::scan::persistence
