// Latency of the nine dashboard read commands on a large cache: 200 projects, 20,000 plans (with checklist items)
// and 100,000 sessions over the last two years. Each case runs 100 times through the command (pool, blocking
// worker and all) and prints its median and 99th percentile. Filters are chosen to keep about 10% and 100% of the
// rows. Targets: under 10 ms median, get_global_chart_data under 40 ms. Afterwards it prints the query plan
// (EXPLAIN QUERY PLAN) of every statement each read runs, and the size of the cache file.
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands/projects.h"
#include "commands/sessions_queries.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "parser/snapshot_json.h"
#include "queries/global.h"
#include "queries/heatmap.h"
#include "queries/portfolio.h"
#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "store/connection.h"
#include "store/daily_activity.h"
#include "store/local_time.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

namespace {

using namespace vesk;

constexpr int kProjects = 200;
constexpr int kPlansPerProject = 100;  // 20,000 plans
constexpr int kPhasesPerProject = 10;
constexpr int kSessions = 100'000;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kSpanMs = 730 * kDayMs;
constexpr int kCalls = 100;

void check(const Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
}

std::string project_id(int i) {
  return "project-" + std::to_string(i);
}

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
    r.milestone_name = ph <= 6 ? "v1.0 Launch" : "v1.1 Polish";
    s.roadmap_phases.push_back(r);
  }
  return parser::serialize_snapshot(s);
}

// The sessions were written without their local calendar fields; derive them as start-up does after a zone change.
void derive_local_fields(store::Connection& db) {
  const auto start = std::chrono::steady_clock::now();
  auto r = store::local_time::refresh_if_zone_changed(db, 0);
  if (!r) {
    std::fprintf(stderr, "local fields: %s\n", r.error().display().c_str());
    std::exit(1);
  }
  std::printf("derive local day, hour and weekday of %d sessions: %.1f ms\n", kSessions,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

void seed(store::Connection& db, std::int64_t now) {
  check(store::migrate_to_latest(db), "migrate");
  check(db.exec("BEGIN"), "begin");
  std::mt19937_64 rng(42);
  {
    auto stmt = db.prepare(
        "INSERT INTO projects (id, name, root_path, planning_path, current_milestone_name, current_phase_number, "
        "current_phase_name, milestone_progress_pct, next_command, parsed_blob, last_scanned_at, created_at, "
        "updated_at) VALUES (?1, ?1, ?2, ?3, 'v1.0 Launch', '5', 'Phase 5', 42.5, '/vesk-next', ?4, ?5, ?5, ?5)");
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
      stmt->bind(1, id).bind(2, root).bind(3, root + "/.planning").bind(4, snapshot_blob(p)).bind(5, now / 1000 - p);
      check(stmt->run(), "project");
      for (int k = 0; k < kPlansPerProject; ++k) {
        const int phase = k % kPhasesPerProject + 1;
        const std::string path =
            root + "/.planning/phases/" + std::to_string(phase) + "/" + std::to_string(k) + "-PLAN.md";
        plan->reset();
        plan->bind(1, id).bind(2, std::to_string(phase)).bind(3, "Phase " + std::to_string(phase));
        plan->bind(4, std::to_string(k)).bind(5, path);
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
    for (int p = 0; p < kProjects; ++p) weights.push_back(1.0 / (1 + p));
    std::discrete_distribution<int> project_pick(weights.begin(), weights.end());
    for (int i = 0; i < kSessions; ++i) {
      const bool codex = rng() % 5 < 2;
      const std::string uuid = std::to_string(rng());
      const std::string id = std::string(codex ? "codex:" : "claude:") + uuid;
      const std::int64_t start = now - kSpanMs + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(kSpanMs));
      const std::int64_t duration = static_cast<std::int64_t>(rng() % 7'200'000);
      stmt->reset();
      stmt->bind(1, id).bind(2, codex ? "codex" : "claude");
      stmt->bind(3, std::string("/home/dev/.claude/projects/-home-dev-work/") + uuid + ".jsonl").bind(4, uuid);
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
  check(db.exec("COMMIT"), "commit");
  derive_local_fields(db);
  check(store::daily_activity::rebuild_daily_activity_in_transaction(db, 365, now), "daily activity");
}

template <class T>
void measure(Runtime& runtime, const char* name, const std::function<asio::awaitable<Result<T>>()>& call) {
  std::vector<double> ms;
  ms.reserve(kCalls);
  std::size_t size = 0;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto result = asio::co_spawn(runtime.executor(), call(), asio::use_future).get();
    const auto end = std::chrono::steady_clock::now();
    if (!result) {
      std::fprintf(stderr, "%s failed: %s\n", name, result.error().display().c_str());
      std::exit(1);
    }
    if (i == 0) size = result->to_json().size();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s median %8.2f ms   p99 %8.2f ms   (answer %zu bytes)\n", name, ms[ms.size() / 2],
              ms[(ms.size() * 99) / 100 - 1], size);
}

// Lists have no to_json member; wrap them so `measure` can size every answer the same way.
template <class T>
struct ListAnswer {
  std::vector<T> items;
  std::string to_json() const {
    using queries::to_json;
    using queries::heatmap::to_json;
    return to_json(items);
  }
};

// The statements a read runs, caught by a trace on the connection, each printed with its plan.
class PlanPrinter {
 public:
  explicit PlanPrinter(store::Connection& db) : db_(db) {
    sqlite3_trace_v2(db_.raw(), SQLITE_TRACE_STMT, &PlanPrinter::on_statement, this);
  }
  ~PlanPrinter() { sqlite3_trace_v2(db_.raw(), 0, nullptr, nullptr); }
  PlanPrinter(const PlanPrinter&) = delete;
  PlanPrinter& operator=(const PlanPrinter&) = delete;

  template <class F>
  void print(const char* name, F&& read) {
    statements_.clear();
    if (auto r = read(db_); !r) {
      std::fprintf(stderr, "%s failed: %s\n", name, r.error().display().c_str());
      std::exit(1);
    }
    std::printf("\n== %s\n", name);
    std::set<std::string> seen;
    for (const auto& sql : statements_) {
      if (!seen.insert(sql).second || sql.starts_with("PRAGMA") || sql.starts_with("BEGIN") ||
          sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK"))
        continue;
      std::printf("-- %s\n", one_line(sql).c_str());
      sqlite3_stmt* stmt = nullptr;
      const std::string eqp = "EXPLAIN QUERY PLAN " + sql;
      if (sqlite3_prepare_v2(db_.raw(), eqp.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::printf("   (no plan: %s)\n", sqlite3_errmsg(db_.raw()));
        continue;
      }
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::printf("   %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
      }
      sqlite3_finalize(stmt);
    }
  }

 private:
  static std::string one_line(const std::string& sql) {
    std::string out;
    for (char c : sql) out.push_back(c == '\n' ? ' ' : c);
    return out.size() > 240 ? out.substr(0, 240) + " ..." : out;
  }
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    auto* printer = static_cast<PlanPrinter*>(self);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql != nullptr) printer->statements_.emplace_back(sql);
    return 0;
  }

  store::Connection& db_;
  std::vector<std::string> statements_;
};

void print_size(const std::filesystem::path& cache) {
  auto db = store::Connection::open(cache);
  if (!db) std::exit(1);
  check(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  std::printf("cache file at %d sessions: %.1f MiB\n", kSessions,
              static_cast<double>(std::filesystem::file_size(cache)) / (1024.0 * 1024.0));
}

}  // namespace

// An optional argument names a folder to build the cache in (kept afterwards, for looking at query plans).
int main(int argc, char** argv) {
  testing::TempDir temp;
  const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : temp.path();
  std::filesystem::create_directories(folder);
  std::filesystem::remove(folder / "cache.db");
  const std::int64_t now = now_unix_millis();
  {
    auto db = store::Connection::open(folder / "cache.db");
    if (!db) return 1;
    check(store::apply_connection_pragmas(*db), "pragmas");
    const auto start = std::chrono::steady_clock::now();
    seed(*db, now);
    std::printf("seeded in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  Runtime runtime;
  auto pool = store::Pool::create(folder / "cache.db", runtime);
  const std::filesystem::path home = folder;
  const std::string busy = project_id(0);  // about 16% of all sessions
  const std::string quiet = project_id(150);
  using queries::GlobalSessionFilters;
  const GlobalSessionFilters all{};
  const GlobalSessionFilters tenth{.started_after = now - kSpanMs / 10};
  const GlobalSessionFilters unmatched{.unmatched_only = true};  // also about 10%

  namespace cp = commands::projects;
  namespace cs = commands::sessions;
  measure<queries::Portfolio>(runtime, "get_portfolio", [&] { return cp::get_portfolio(*pool, home); });
  auto heatmap = [&](std::int64_t days) {
    return [&, days]() -> asio::awaitable<Result<ListAnswer<queries::heatmap::HeatmapDay>>> {
      auto r = co_await cp::get_portfolio_heatmap(*pool, days);
      if (!r) co_return fail(r.error());
      co_return ListAnswer<queries::heatmap::HeatmapDay>{std::move(*r)};
    };
  };
  measure<ListAnswer<queries::heatmap::HeatmapDay>>(runtime, "get_portfolio_heatmap days=90", heatmap(90));
  measure<ListAnswer<queries::heatmap::HeatmapDay>>(runtime, "get_portfolio_heatmap days=365", heatmap(365));
  measure<queries::ProjectSummary>(runtime, "get_project", [&] { return cp::get_project(*pool, busy); });
  measure<ListAnswer<queries::MilestoneSummary>>(
      runtime, "get_project_milestones", [&]() -> asio::awaitable<Result<ListAnswer<queries::MilestoneSummary>>> {
        auto r = co_await cp::get_project_milestones(*pool, busy);
        if (!r) co_return fail(r.error());
        co_return ListAnswer<queries::MilestoneSummary>{std::move(*r)};
      });
  measure<queries::PhasePanel>(runtime, "get_project_phase_panel",
                               [&] { return cp::get_project_phase_panel(*pool, busy); });
  measure<queries::ProjectSessionPage>(runtime, "list_project_sessions busy project", [&] {
    return cp::list_project_sessions(*pool, busy, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  measure<queries::ProjectSessionPage>(runtime, "list_project_sessions busy, tokenTotal asc, page 40", [&] {
    return cp::list_project_sessions(*pool, busy, std::string("tokenTotal"), std::string("asc"), 40, std::nullopt);
  });
  measure<queries::ProjectSessionPage>(runtime, "list_project_sessions quiet project", [&] {
    return cp::list_project_sessions(*pool, quiet, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  measure<queries::ProjectChartData>(runtime, "get_project_chart_data busy, all (100%)",
                                     [&] { return cp::get_project_chart_data(*pool, busy, std::string("all")); });
  measure<queries::ProjectChartData>(runtime, "get_project_chart_data busy, 90d (~12%)",
                                     [&] { return cp::get_project_chart_data(*pool, busy, std::string("90d")); });
  measure<queries::GlobalSessionPage>(runtime, "list_global_sessions no filter (100%)", [&] {
    return cs::list_global_sessions(*pool, all, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  measure<queries::GlobalSessionPage>(runtime, "list_global_sessions startedAfter (10%)", [&] {
    return cs::list_global_sessions(*pool, tenth, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  measure<queries::GlobalSessionPage>(runtime, "list_global_sessions unmatchedOnly (10%)", [&] {
    return cs::list_global_sessions(*pool, unmatched, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  measure<queries::GlobalSessionPage>(runtime, "list_global_sessions tokenTotal desc, page 50 (100%)", [&] {
    return cs::list_global_sessions(*pool, all, std::string("tokenTotal"), std::nullopt, 50, std::nullopt);
  });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data no filter (100%)",
                                    [&] { return cs::get_global_chart_data(*pool, all); });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data startedAfter (10%)",
                                    [&] { return cs::get_global_chart_data(*pool, tenth); });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data unmatchedOnly (10%)",
                                    [&] { return cs::get_global_chart_data(*pool, unmatched); });
  const GlobalSessionFilters codex{.source = std::string("codex")};
  const GlobalSessionFilters one_project{.project_id = busy};
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data source=codex (40%)",
                                    [&] { return cs::get_global_chart_data(*pool, codex); });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data projectId busy (16%)",
                                    [&] { return cs::get_global_chart_data(*pool, one_project); });
  measure<queries::GlobalSessionPage>(runtime, "list_global_sessions source=codex (40%)", [&] {
    return cs::list_global_sessions(*pool, codex, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  pool.reset();

  print_size(folder / "cache.db");
  auto db = store::Connection::open(folder / "cache.db");
  if (!db) return 1;
  check(store::apply_connection_pragmas(*db), "pragmas");
  PlanPrinter plans(*db);
  namespace q = queries;
  plans.print("get_portfolio", [&](store::Connection& c) { return q::portfolio::read_portfolio(c, {}, now); });
  plans.print("get_portfolio_heatmap", [&](store::Connection& c) { return q::heatmap::load_activity_heatmap(c, 365); });
  plans.print("get_project_milestones",
              [&](store::Connection& c) { return q::project_detail::load_project_milestones(c, busy); });
  plans.print("get_project_phase_panel",
              [&](store::Connection& c) { return q::project_detail::load_phase_panel(c, busy); });
  plans.print("list_project_sessions (startedAt, tokenTotal)", [&](store::Connection& c) -> Result<void> {
    auto a =
        q::project_detail::list_project_sessions_page(c, busy, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (!a) return fail(a.error());
    auto b = q::project_detail::list_project_sessions_page(c, busy, std::string("tokenTotal"), std::string("asc"), 40,
                                                           std::nullopt);
    if (!b) return fail(b.error());
    return {};
  });
  plans.print("get_project_chart_data all", [&](store::Connection& c) {
    return q::project_charts::load_project_chart_data(c, busy, std::string("all"));
  });
  plans.print(
      "list_global_sessions (all, startedAfter, unmatchedOnly, tokenTotal)", [&](store::Connection& c) -> Result<void> {
        for (const auto& f : {all, tenth, unmatched}) {
          auto r = q::global::list_global_sessions_page(c, f, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
          if (!r) return fail(r.error());
        }
        auto r =
            q::global::list_global_sessions_page(c, all, std::string("tokenTotal"), std::nullopt, 50, std::nullopt);
        if (!r) return fail(r.error());
        return {};
      });
  for (const auto& [label, f] : {std::pair{"no filter", all}, std::pair{"startedAfter", tenth},
                                 std::pair{"unmatchedOnly", unmatched}, std::pair{"source", codex}}) {
    plans.print((std::string("get_global_chart_data ") + label).c_str(),
                [&](store::Connection& c) { return q::global::load_global_chart_data(c, f); });
  }
  return 0;
}
