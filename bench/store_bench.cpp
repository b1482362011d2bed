// Cache store figures: storing 200 projects of 50 plans each (with their checklist items), listing them,
// rebuilding daily activity over 100,000 sessions, the store side of rebuild_cache at that size (the clear that
// orphans 90% of the sessions, then their re-attribution) and clear_session_index. Plain wall-clock timing on a
// real cache.db in a temp folder.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "commands/scan.h"
#include "commands/sessions_index.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "store/connection.h"
#include "store/daily_activity.h"
#include "store/local_time.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "store/project_repo.h"
#include "support/temp_dir.h"

namespace {

using namespace vesk;
using namespace vesk::store;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Unwraps a result or ends the program, so no figure is printed after a step that failed.
template <class T>
T must(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
  // Result<void> holds no value to move out, so for void the function simply ends here.
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

constexpr int kProjects = 200;
constexpr int kPlans = 50;
// 200 projects of 50 plans with 8 items make 10,000 plans and 80,000 items.
constexpr int kItemsPerPlan = 8;
constexpr int kSessions = 100'000;

// Runs twice: on the new, empty store and again from rebuild_cache_store_side after the clear,
// when the table of sessions is full. It prints the same three figures each time.
void store_projects(Connection& db) {
  const std::int64_t now = now_unix_millis();
  const auto start = Clock::now();
  double upsert_ms = 0;
  for (int p = 0; p < kProjects; ++p) {
    project_repo::ProjectRow row;
    row.id = "project-" + std::to_string(p);
    row.name = "Project " + std::to_string(p);
    // rebuild_activity builds its session folders from this same prefix and id, so the two must
    // change together for those sessions to lie inside a project.
    row.root_path = "/home/ada/work/" + row.id;
    row.planning_path = row.root_path + "/.planning";
    row.current_milestone_name = "v1.0";
    row.current_phase_number = "3";
    row.milestone_progress_pct = 40.0;
    row.next_command = "/vesk-next";
    row.parsed_blob = std::string(4096, 'x');
    row.last_scanned_at = now / 1000 + p;
    std::vector<project_repo::PhasePlanRow> plans;
    for (int k = 0; k < kPlans; ++k) {
      // Five plans to a phase: k = 37 becomes plan 3 of phase 8. The path is built from k, so it
      // is unique within the project, and the item calls below use it to name the plan.
      plans.push_back({row.id, std::to_string(k / 5 + 1), "Phase", std::to_string(k % 5 + 1),
                       row.planning_path + "/phases/" + std::to_string(k) + "-PLAN.md", std::nullopt,
                       R"([{"text":"item","checked":true}])"});
    }
    // An inner clock for the upsert alone; the total also covers building the rows, the items and
    // the completion refresh.
    const auto upsert_start = Clock::now();
    must(project_repo::upsert_project(db, row, plans, now / 1000), "upsert_project");
    upsert_ms += ms_since(upsert_start);
    for (const auto& plan : plans) {
      std::vector<project_repo::PlanItemRow> items;
      for (int i = 0; i < kItemsPerPlan; ++i) {
        // Items 0, 3 and 6 stay unchecked, so each plan has five of its eight items checked and
        // none is finished.
        items.push_back({row.id, plan.plan_path, i, "Do step " + std::to_string(i), i % 3 != 0, 10 + i});
      }
      // The plan row is stored first, then its items, and the completion is refreshed last, when
      // the items it concerns are in place.
      must(project_repo::replace_plan_items(db, row.id, plan.plan_path, items), "replace_plan_items");
      must(project_repo::refresh_plan_completion(db, row.id, plan.plan_path, now), "refresh_plan_completion");
    }
  }
  const double total = ms_since(start);
  std::printf("store %d projects x %d plans x %d items: %.1f ms total (%.2f ms per project; upserts %.1f ms)\n",
              kProjects, kPlans, kItemsPerPlan, total, total / kProjects, upsert_ms);

  // A second scan of the same projects: the upsert path with existing rows and completion carry-over.
  const auto again = Clock::now();
  for (int p = 0; p < kProjects; ++p) {
    // Relies on the loop above having stored each id: must stops on a failed query, and the row is
    // then used as present. The read is part of the printed time.
    auto stored = must(project_repo::get_project(db, "project-" + std::to_string(p)), "get_project");
    std::vector<project_repo::PhasePlanRow> plans;
    for (int k = 0; k < kPlans; ++k) {
      // The paths repeat those of the first pass, so the plans meet their existing rows, while the
      // numbers and the checklist differ from what is stored.
      plans.push_back({stored->id, "1", "Phase", "1",
                       stored->planning_path + "/phases/" + std::to_string(k) + "-PLAN.md", std::nullopt, "[]"});
    }
    // The time passed is a minute later than in the first pass, as for a later scan.
    must(project_repo::upsert_project(db, *stored, plans, now / 1000 + 60), "upsert_project");
  }
  std::printf("re-upsert %d known projects with %d plans: %.1f ms\n", kProjects, kPlans, ms_since(again));

  const auto list_start = Clock::now();
  auto listed = must(project_repo::list_projects(db), "list_projects");
  std::printf("list_projects (%zu rows): %.2f ms\n", listed.size(), ms_since(list_start));
}

// Fills the sessions, derives their local fields and times the daily rebuild, in that order. The
// projects must already be stored, since the sessions refer to their ids.
void rebuild_activity(Connection& db) {
  const std::int64_t now = now_unix_millis();
  std::mt19937_64 rng(42);
  // The LL suffix makes the product 64-bit: 365 days are 31,536,000,000 ms, more than an int can
  // hold.
  std::uniform_int_distribution<std::int64_t> age(0, 365LL * 86'400'000);
  // Both ends are included, so 20 of the 220 possible values are negative, about 9%.
  std::uniform_int_distribution<int> project(-20, kProjects - 1);  // about 10% unmatched
  std::uniform_int_distribution<std::int64_t> tokens(0, 50'000);

  const auto insert_start = Clock::now();
  // One transaction for all the rows; otherwise SQLite would commit each insert separately and the
  // figure would mostly measure commits.
  must(db.exec("BEGIN"), "BEGIN");
  // The folder is parameter ?8 although it stands fourth in the VALUES list, so the binds go by
  // number and not by column position. The session total triggers are not suspended here, so their
  // work counts in the insert time.
  auto insert = must(db.prepare("INSERT INTO sessions (id, source, source_path, project_id, cwd, started_at, "
                                "tokens_in, tokens_out, cache_read_tokens, created_at, updated_at) "
                                "VALUES (?1, 'claude', ?2, ?3, ?8, ?4, ?5, ?6, ?7, 1, 1)"),
                     "prepare");
  for (int s = 0; s < kSessions; ++s) {
    const int p = project(rng);
    const std::string id = "claude:" + std::to_string(s);
    insert.reset();
    insert.bind(1, id).bind(2, "/logs/" + id + ".jsonl");
    // A matched session works in src below its project's root and an unmatched one outside all the
    // roots. The clear later removes the project ids, and the folder remains as the link back to a
    // project.
    if (p >= 0) {
      insert.bind(3, "project-" + std::to_string(p)).bind(8, "/home/ada/work/project-" + std::to_string(p) + "/src");
    } else {
      insert.bind_null(3).bind(8, "/home/ada/elsewhere");
    }
    // Chained calls are evaluated from left to right, so the draws come in a fixed order: age,
    // tokens in, tokens out, cache reads.
    insert.bind(4, now - age(rng)).bind(5, tokens(rng)).bind(6, tokens(rng)).bind(7, tokens(rng));
    must(insert.run(), "insert session");
  }
  must(db.exec("COMMIT"), "COMMIT");
  std::printf("insert %d sessions: %.1f ms\n", kSessions, ms_since(insert_start));
  // Written without their local calendar fields: derive them as start-up does after a zone change.
  const auto derive_start = Clock::now();
  // Must come before the daily rebuilds below, which would otherwise run on sessions whose local
  // fields are still missing.
  must(local_time::refresh_if_zone_changed(db, now / 1000), "derive local fields");
  std::printf("derive local day, hour and weekday of %d sessions (a zone change at start-up): %.1f ms\n", kSessions,
              ms_since(derive_start));

  // Ages are spread evenly over 365 days, so the 90-day pass covers about a quarter of the
  // sessions and the 365-day pass practically all.
  for (std::int64_t days : {90, 365}) {
    const auto start = Clock::now();
    must(daily_activity::rebuild_daily_activity_in_transaction(db, days, now), "rebuild_daily_activity");
    std::printf("rebuild daily activity over %lld days (%d sessions): %.1f ms\n", static_cast<long long>(days),
                kSessions, ms_since(start));
  }
}

// Starts the command on the runtime and blocks until its result is there. Call it from the main
// thread, not from a runtime thread that the command may need.
template <class T>
T run_command(Runtime& runtime, asio::awaitable<Result<T>> call, const char* what) {
  return must(asio::co_spawn(runtime.executor(), std::move(call), asio::use_future).get(), what);
}

// The store side of rebuild_cache through its own steps: the clear (projects gone, their sessions unmatched),
// the projects stored again as the scan would, then the re-attribution of 100,000 sessions.
void rebuild_cache_store_side(Runtime& runtime, Pool& pool, Connection& db) {
  auto start = Clock::now();
  run_command(runtime, commands::scan::clear_project_tables(pool), "clear_project_tables");
  std::printf("rebuild_cache clear (%d sessions lose their project): %.1f ms\n", kSessions, ms_since(start));
  // Writes through db, while the steps before and after it go through the pool; both are open on
  // the same cache.db. It prints its own figures, and the clock restarts after it, so its time is
  // in neither of the other two.
  store_projects(db);
  start = Clock::now();
  run_command(runtime, commands::scan::reattribute_after_rebuild(pool, now_unix_millis() / 1000),
              "reattribute_after_rebuild");
  std::printf("rebuild_cache re-attribution (%d sessions): %.1f ms\n", kSessions, ms_since(start));
}

// Runs last in main, because it empties the index of the sessions that the other figures need.
void clear_index(Runtime& runtime, Pool& pool) {
  const auto start = Clock::now();
  auto cleared = run_command(runtime, commands::sessions::clear_session_index(pool), "clear_session_index");
  std::printf("clear_session_index (%lld sessions): %.1f ms\n", static_cast<long long>(cleared.sessions_cleared),
              ms_since(start));
}

}  // namespace

int main() {
  // Declared first, so the folder outlives the connection, the runtime and the pool that use it.
  testing::TempDir dir;
  auto db = must(Connection::open(dir / "cache.db"), "open");
  must(apply_connection_pragmas(db), "connection settings");
  const auto migrate_start = Clock::now();
  must(migrate_to_latest(db), "migrate");
  std::printf("migrate a new cache.db: %.1f ms\n", ms_since(migrate_start));
  store_projects(db);
  rebuild_activity(db);
  // Moves the contents of the write-ahead log into cache.db and cuts the log to zero length;
  // without it the size read below would miss pages still in the log.
  must(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  std::error_code size_error;
  const auto bytes = std::filesystem::file_size(dir / "cache.db", size_error);
  std::printf("cache.db at %d sessions, 200 projects of %d plans: %.1f MiB\n", kSessions, kPlans,
              static_cast<double>(bytes) / (1024.0 * 1024.0));
  Runtime runtime;
  // Created after the migration, so the pool opens a file that already has its tables. It is
  // declared after the runtime it uses and is therefore destroyed before it.
  auto pool = Pool::create(dir / "cache.db", runtime);
  rebuild_cache_store_side(runtime, *pool, db);
  clear_index(runtime, *pool);
  return 0;
}
