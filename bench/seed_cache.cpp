// seed_cache <cache.db>: writes the large cache the benchmarks read, replacing the file: 200 projects with 100
// phase plans each (three checklist items per plan) and 100,000 sessions over the two years before now, a few busy
// projects holding most of them, one in ten unmatched, then the last 365 days of daily activity. queries_bench
// runs it, and the front-end benchmark runs it into $XDG_DATA_HOME/com.tolvane.vesk-dashboard/cache.db.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "parser/snapshot_json.h"
#include "store/connection.h"
#include "store/daily_activity.h"
#include "store/local_time.h"
#include "store/migrations.h"
#include "store/session_totals.h"

namespace vesk::bench {
namespace {

constexpr int kProjects = 200;
// Plan k goes to phase k % 10 + 1, so the 100 plans fall evenly, ten to each phase.
constexpr int kPlansPerProject = 100;  // 20,000 plans
constexpr int kPhasesPerProject = 10;
constexpr int kSessions = 100'000;
constexpr std::int64_t kDayMs = 86'400'000;
// 730 days come to 63,072,000,000 ms, too large for 32 bits, hence the 64-bit constants.
constexpr std::int64_t kSpanMs = 730 * kDayMs;

// Ends the whole program on failure. std::exit does not unwind the stack, so a failure inside the
// open transaction never reaches the COMMIT and none of its rows are kept.
void check(const Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
}

// Projects, snapshots and sessions all take their ids from here, so a session's project_id matches
// a stored project as long as i is below kProjects.
std::string project_id(int i) {
  return "project-" + std::to_string(i);
}

// Builds the parsed_blob of project p. Phases 1 to 4 are completed and phase 5 is current, which
// has to agree with the excerpt, with the columns written by the project INSERT and with the plans
// that get a completion time in seed.
std::string snapshot_blob(int p) {
  parser::ProjectSnapshot s;
  s.project_id = project_id(p);
  s.project_name = s.project_id;
  s.next_command = "/vesk-next";
  s.state_excerpt = "Phase: 5 of 10\nStatus: executing";
  for (int ph = 1; ph <= kPhasesPerProject; ++ph) {
    parser::RoadmapPhase r;
    r.number = std::to_string(ph);
    r.name = "Phase " + r.number;
    r.completed = ph < 5;
    // Phases 1 to 6 belong to the first milestone and 7 to 10 to the second, so the current phase
    // 5 lies in v1.0 Launch, the milestone name stored in the row.
    r.milestone_name = ph <= 6 ? "v1.0 Launch" : "v1.1 Polish";
    s.roadmap_phases.push_back(r);
  }
  return parser::serialize_snapshot(s);
}

// Writes projects, plans, items and sessions in one transaction, then derives what depends on the
// finished session rows. now is in milliseconds and is the single reference for the stored times;
// columns that hold seconds get now / 1000.
void seed(store::Connection& db, std::int64_t now) {
  check(store::migrate_to_latest(db), "migrate");
  check(db.exec("BEGIN"), "begin");
  // The session totals are filled once after the rows (as a bulk change does), not by a trigger round per row.
  auto triggers = store::session_totals::suspend(db);
  // Only the error is passed to check; the value inside triggers is kept, because resume needs it
  // once the rows are in.
  check(triggers.has_value() ? Result<void>() : fail(triggers.error()), "suspend session totals");
  // The fixed seed repeats the same draws on each run, while the times still move with now. Adding
  // or removing a draw shifts all the later ones.
  std::mt19937_64 rng(42);
  {
    auto stmt = db.prepare(
        "INSERT INTO projects (id, name, root_path, planning_path, current_milestone_name, current_phase_number, "
        "current_phase_name, milestone_progress_pct, next_command, parsed_blob, last_scanned_at, created_at, "
        "updated_at) VALUES (?1, ?1, ?2, ?3, 'v1.0 Launch', '5', 'Phase 5', 42.5, '/vesk-next', ?4, ?5, ?5, ?5)");
    // The checklist column stays an empty array here; the tasks go to plan_items, tied to their
    // plan by project_id and plan_path.
    auto plan = db.prepare(
        "INSERT INTO phase_plans (project_id, phase_number, phase_name, plan_number, plan_path, checklist_json, "
        "updated_at, completed_at) VALUES (?1, ?2, ?3, ?4, ?5, '[]', 0, ?6)");
    auto item = db.prepare(
        "INSERT INTO plan_items (project_id, plan_path, ord, text, checked, line_no) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!stmt || !plan || !item) std::exit(1);
    for (int p = 0; p < kProjects; ++p) {
      const std::string id = project_id(p);
      const std::string root = "/home/dev/work/" + id;
      stmt->reset();
      // Each project was scanned one second before the previous one, so project 0 is the most
      // recent and no two share a time.
      stmt->bind(1, id).bind(2, root).bind(3, root + "/.planning").bind(4, snapshot_blob(p)).bind(5, now / 1000 - p);
      check(stmt->run(), "project");
      for (int k = 0; k < kPlansPerProject; ++k) {
        // For example, k = 37 gives phase 8. The path below contains k itself, so it stays unique
        // within the project.
        const int phase = k % kPhasesPerProject + 1;
        const std::string path =
            root + "/.planning/phases/" + std::to_string(phase) + "/" + std::to_string(k) + "-PLAN.md";
        plan->reset();
        plan->bind(1, id).bind(2, std::to_string(phase)).bind(3, "Phase " + std::to_string(phase));
        plan->bind(4, std::to_string(k)).bind(5, path);
        // Slot 6 is bound on both branches, so no plan depends on what the previous row left
        // there. Phases 1 to 4 give 40 completed plans per project, each at a time within the last
        // two years.
        if (phase < 5)
          plan->bind(6, now - static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(kSpanMs)));
        else
          plan->bind_null(6);
        check(plan->run(), "plan");
        for (int o = 0; o < 3; ++o) {
          item->reset();
          item->bind(1, id).bind(2, path).bind(3, o).bind(4, "Task " + std::to_string(o)).bind(5, o == 0);
          item->bind(6, 10 + o);
          check(item->run(), "item");
        }
      }
    }
  }
  {
    auto stmt = db.prepare(
        "INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, "
        "duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'cwd', ?14, ?14)");
    if (!stmt) std::exit(1);
    // A few busy projects get most sessions, as in real use.
    std::vector<double> weights;
    // The weight falls as 1 / (1 + p): 1 for project 0, 0.5 for project 1, 0.005 for project 199.
    // The weights add up to about 5.88, so project 0 gets about 17% of the matched sessions and
    // the first ten projects about half.
    for (int p = 0; p < kProjects; ++p) weights.push_back(1.0 / (1 + p));
    std::discrete_distribution<int> project_pick(weights.begin(), weights.end());
    for (int i = 0; i < kSessions; ++i) {
      // Two of the five remainders count as codex, so about 40% of the sessions do.
      const bool codex = rng() % 5 < 2;
      // One 64-bit draw in decimal serves the id, the file path and source_session_id, which keeps
      // the three in agreement.
      const std::string uuid = std::to_string(rng());
      const std::string id = std::string(codex ? "codex:" : "claude:") + uuid;
      // The remainder is taken unsigned and lies between 0 and kSpanMs - 1, so a start is at least
      // one millisecond before now and at most 730 days back.
      const std::int64_t start = now - kSpanMs + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(kSpanMs));
      const std::int64_t duration = static_cast<std::int64_t>(rng() % 7'200'000);
      stmt->reset();
      stmt->bind(1, id).bind(2, codex ? "codex" : "claude");
      stmt->bind(3, std::string("/home/dev/.claude/projects/-home-dev-work/") + uuid + ".jsonl").bind(4, uuid);
      // An unmatched session makes no draw from project_pick, so the weights apply to the other
      // nine tenths only.
      if (rng() % 10 == 0) {
        stmt->bind_null(5);
      } else {
        stmt->bind(5, project_id(project_pick(rng)));
      }
      stmt->bind(6, "/home/dev/work/somewhere").bind(7, start).bind(8, start + duration).bind(9, duration);
      stmt->bind(10, static_cast<std::int64_t>(rng() % 400));
      stmt->bind(11, static_cast<std::int64_t>(rng() % 2'000'000)).bind(12, static_cast<std::int64_t>(rng() % 50'000));
      stmt->bind(13, codex ? "gpt-5-codex" : "claude-opus-4").bind(14, start / 1000);
      check(stmt->run(), "session");
    }
  }
  // Runs after the last insert, so the totals cover all the sessions, and before the COMMIT, so
  // rows and totals become visible together.
  check(store::session_totals::resume(db, *triggers), "session totals");
  check(db.exec("COMMIT"), "commit");
  // The sessions were written without their local calendar fields: derive them as start-up does after a zone change.
  if (auto derived = store::local_time::refresh_if_zone_changed(db, 0); !derived) {
    std::fprintf(stderr, "local fields: %s\n", derived.error().display().c_str());
    std::exit(1);
  }
  // Covers the newer half of the two-year span, so about half of the sessions count towards it. It
  // comes after the local calendar fields are filled in.
  check(store::daily_activity::rebuild_daily_activity_in_transaction(db, 365, now), "daily activity");
}

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk;
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_cache <cache.db>\n");
    return 2;
  }
  const std::filesystem::path file(argv[1]);
  // A bare name such as cache.db has an empty parent path, and there is no folder to create for
  // it.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  // SQLite keeps recent writes in the -wal file and its index in -shm. Left beside a new database,
  // they would belong to the old one. Removing a file that does not exist is not an error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  auto db = store::Connection::open(file);
  if (!db) {
    std::fprintf(stderr, "seed_cache: %s\n", db.error().display().c_str());
    return 1;
  }
  // Comes before seed opens its transaction, since SQLite cannot change some settings, such as the
  // journal mode, inside one.
  bench::check(store::apply_connection_pragmas(*db), "pragmas");
  const auto start = std::chrono::steady_clock::now();
  bench::seed(*db, now_unix_millis());
  std::printf("seeded %s in %.1f s\n", file.c_str(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
