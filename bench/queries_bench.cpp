// Latency of the nine dashboard read commands on the large cache that seed_cache writes (200 projects, 20,000
// plans with checklist items, 100,000 sessions over the last two years). Each case runs 100 times through the command
// (pool, blocking worker and all) and prints its median and 99th percentile. Filters are chosen to keep about 10% and
// 100% of the rows. Targets: under 10 ms median, get_global_chart_data under 40 ms. Afterwards it prints the query plan
// (EXPLAIN QUERY PLAN) of every statement each read runs, and the size of the cache file. The global charts' first call
// after a change of the sessions is timed on its own (it reads a new copy of the session figures, or not), and so are
// calls whose copy is unusable (one session with negative tokens).
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/projects.h"
#include "commands/sessions_queries.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "queries/global_charts.h"
#include "queries/global_sessions.h"
#include "queries/heatmap.h"
#include "queries/portfolio.h"
#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "store/connection.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

namespace {

using namespace vesk;

constexpr int kProjects = 200;
// Printed as the session count by print_size without asking the database, so it has to agree with
// what seed_cache writes.
constexpr int kSessions = 100'000;
constexpr std::int64_t kDayMs = 86'400'000;
// 730 × 86,400,000 = 63,072,000,000 ms, which does not fit in 32 bits; kDayMs being 64-bit makes
// the whole product 64-bit.
constexpr std::int64_t kSpanMs = 730 * kDayMs;
constexpr int kCalls = 100;

// Ends the run on an error, since later timings would mean nothing if a setup step had not taken
// effect.
void check(const Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
}

// Has to give the ids that seed_cache stores, because the busy and quiet projects are looked up by
// them.
std::string project_id(int i) {
  return "project-" + std::to_string(i);
}

// Runs the seed_cache program that sits beside this one (no shell: the folder may hold any character).
void seed(const std::filesystem::path& cache) {
  // /proc/self/exe leads to the running binary whatever the working directory is, so the seeder is
  // found from any folder.
  const std::string seeder = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "seed_cache").string();
  const std::string file = cache.string();
  // posix_spawn wants char* arguments ending in a null pointer. Both strings outlive the call, so
  // the pointers stay valid.
  std::vector<char*> argv{const_cast<char*>(seeder.c_str()), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  int status = 0;
  // Waits for the seeder to end, so the cache is complete before it is opened. A failed start,
  // death by a signal and a nonzero exit code are handled alike.
  if (posix_spawn(&pid, seeder.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", seeder.c_str());
    std::exit(1);
  }
}

// Times kCalls runs of one command, each started on the runtime while this thread blocks on the
// future, so the handover to the runtime is part of the figure. T has to be named by the caller,
// because it cannot be deduced from a lambda through std::function. The first error ends the
// program.
template <class T>
void measure(Runtime& runtime, const char* name, const std::function<asio::awaitable<Result<T>>()>& call) {
  std::vector<double> ms;
  ms.reserve(kCalls);
  std::size_t size = 0;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // An awaitable can be run once, so call() makes a fresh one for each round.
    auto result = asio::co_spawn(runtime.executor(), call(), asio::use_future).get();
    // The clock is read before the result is looked at, which keeps error handling and the JSON
    // conversion below out of the figure.
    const auto end = std::chrono::steady_clock::now();
    if (!result) {
      std::fprintf(stderr, "%s failed: %s\n", name, result.error().display().c_str());
      std::exit(1);
    }
    // The answer is turned into JSON once, for its size alone.
    if (i == 0) size = result->to_json().size();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // With 100 samples the median is ms[50], the upper of the two middle values, and p99 is ms[98],
  // the second slowest. A single outlier, such as a cold first call, lands in ms[99] and is not
  // shown.
  std::printf("%-52s median %8.2f ms   p99 %8.2f ms   (answer %zu bytes)\n", name, ms[ms.size() / 2],
              ms[(ms.size() * 99) / 100 - 1], size);
}

// Lists have no to_json member; wrap them so `measure` can size every answer the same way.
template <class T>
struct ListAnswer {
  std::vector<T> items;
  // The using declarations are needed because this member has the same name and would otherwise
  // hide the free to_json functions. Between them they offer the overloads of both namespaces.
  std::string to_json() const {
    using queries::to_json;
    using queries::heatmap::to_json;
    return to_json(items);
  }
};

// The statements a read runs, caught by a trace on the connection, each printed with its plan.
class PlanPrinter {
 public:
  // SQLite keeps the raw `this` pointer as the callback's context, so the printer must stay at one
  // address; hence the deleted copy operations. The connection has to outlive the printer.
  explicit PlanPrinter(store::Connection& db) : db_(db) {
    sqlite3_trace_v2(db_.raw(), SQLITE_TRACE_STMT, &PlanPrinter::on_statement, this);
  }
  // An event mask of 0 with a null callback turns the trace off, so SQLite holds no pointer to a
  // dead printer.
  ~PlanPrinter() { sqlite3_trace_v2(db_.raw(), 0, nullptr, nullptr); }
  PlanPrinter(const PlanPrinter&) = delete;
  PlanPrinter& operator=(const PlanPrinter&) = delete;

  // Runs `read` once to collect its statements through the trace, then explains them on the same
  // connection. The read really executes, so it needs a filled cache, and an error from it ends
  // the program.
  template <class F>
  void print(const char* name, F&& read) {
    // Drops what was traced since the last call, so the list belongs to this read alone.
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
      // The traced text still holds its placeholders and nothing is bound here, so the plan is the
      // one SQLite picks without knowing the values.
      const std::string eqp = "EXPLAIN QUERY PLAN " + sql;
      // When preparing fails, stmt stays null, so moving on without finalizing it leaks nothing.
      if (sqlite3_prepare_v2(db_.raw(), eqp.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::printf("   (no plan: %s)\n", sqlite3_errmsg(db_.raw()));
        continue;
      }
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail. The parent ids in column 1 are
        // not used, so nested steps come out as a flat list.
        std::printf("   %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
      }
      sqlite3_finalize(stmt);
    }
  }

 private:
  // Replaces line breaks with spaces and cuts at 240 bytes. This is for display; the statement
  // explained is the full text.
  static std::string one_line(const std::string& sql) {
    std::string out;
    for (char c : sql) out.push_back(c == '\n' ? ' ' : c);
    return out.size() > 240 ? out.substr(0, 240) + " ..." : out;
  }
  // Called by SQLite when a statement starts to run. It is static because the C interface takes a
  // plain function pointer, and finds its object through the context argument.
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    auto* printer = static_cast<PlanPrinter*>(self);
    // Gives the SQL as it was prepared, without bound values, so runs that differ in their
    // parameters compare equal in print.
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    // The text belongs to the statement, which may be finalized before the plans are printed, so
    // it is copied.
    if (sql != nullptr) printer->statements_.emplace_back(sql);
    return 0;
  }

  store::Connection& db_;
  std::vector<std::string> statements_;
};

// Opens its own connection to empty the write-ahead log into the database file. Without that,
// recent changes could sit in the log and be missing from file_size.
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
  // Declared first, so it is destroyed last, after the connections and the runtime that may still
  // use files in it.
  testing::TempDir temp;
  const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : temp.path();
  std::filesystem::create_directories(folder);
  seed(folder / "cache.db");
  // Taken once, so that the relative filters and the portfolio read below share the same moment.
  const std::int64_t now = now_unix_millis();
  Runtime runtime;
  // The pool is given the runtime, which is declared before it and therefore outlives it.
  auto pool = store::Pool::create(folder / "cache.db", runtime);
  const std::filesystem::path home = folder;
  const std::string busy = project_id(0);  // about 16% of all sessions
  const std::string quiet = project_id(150);
  using queries::GlobalSessionFilters;
  // The empty filter: no condition is set, so it stands for the 100% cases.
  const GlobalSessionFilters all{};
  // A tenth of the span is 6,307,200,000 ms, so this keeps sessions started in the last 73 of the
  // 730 days.
  const GlobalSessionFilters tenth{.started_after = now - kSpanMs / 10};
  const GlobalSessionFilters unmatched{.unmatched_only = true};  // also about 10%

  namespace cp = commands::projects;
  namespace cs = commands::sessions;
  measure<queries::Portfolio>(runtime, "get_portfolio", [&] { return cp::get_portfolio(*pool, home); });
  // Builds the call for a given number of days. The inner lambda copies `days`, since the outer
  // parameter is gone when the call runs. Its captures live in the closure and not in the
  // coroutine, which works because measure keeps the closure until the future is ready.
  auto heatmap = [&](std::int64_t days) {
    return [&, days]() -> asio::awaitable<Result<ListAnswer<queries::heatmap::HeatmapDay>>> {
      auto r = co_await cp::get_portfolio_heatmap(*pool, days);
      if (!r) co_return fail(r.error());
      // Moves the rows into the wrapper, so the timing is not burdened with a second copy of the
      // list.
      co_return ListAnswer<queries::heatmap::HeatmapDay>{std::move(*r)};
    };
  };
  measure<ListAnswer<queries::heatmap::HeatmapDay>>(runtime, "get_portfolio_heatmap days=90", heatmap(90));
  measure<ListAnswer<queries::heatmap::HeatmapDay>>(runtime, "get_portfolio_heatmap days=365", heatmap(365));
  measure<queries::ProjectSummary>(runtime, "get_project", [&] { return cp::get_project(*pool, busy); });
  // The command returns a bare vector, so a small coroutine wraps it in ListAnswer and passes an
  // error through unchanged.
  measure<ListAnswer<queries::MilestoneSummary>>(
      runtime, "get_project_milestones", [&]() -> asio::awaitable<Result<ListAnswer<queries::MilestoneSummary>>> {
        auto r = co_await cp::get_project_milestones(*pool, busy);
        if (!r) co_return fail(r.error());
        co_return ListAnswer<queries::MilestoneSummary>{std::move(*r)};
      });
  measure<queries::PhasePanel>(runtime, "get_project_phase_panel",
                               [&] { return cp::get_project_phase_panel(*pool, busy); });
  // The four empty options leave sort key, direction, page and the last argument to the command's
  // defaults.
  measure<queries::ProjectSessionPage>(runtime, "list_project_sessions busy project", [&] {
    return cp::list_project_sessions(*pool, busy, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  // A deep page under another sort key. The busy project has about 16,000 sessions, so the rows
  // before page 40 have to be dealt with too.
  measure<queries::ProjectSessionPage>(runtime, "list_project_sessions busy, tokenTotal asc, page 40", [&] {
    return cp::list_project_sessions(*pool, busy, std::string("tokenTotal"), std::string("asc"), 40, std::nullopt);
  });
  // The same call as for the busy project, to show how the time depends on the number of sessions
  // a project has.
  measure<queries::ProjectSessionPage>(runtime, "list_project_sessions quiet project", [&] {
    return cp::list_project_sessions(*pool, quiet, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  measure<queries::ProjectChartData>(runtime, "get_project_chart_data busy, all (100%)",
                                     [&] { return cp::get_project_chart_data(*pool, busy, std::string("all")); });
  // 90 of 730 days is about 12% of the span, which is where the share in the label comes from.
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
  // The same deep-page case without a project to narrow it, so the sort key has to be ordered over
  // the sessions of the whole cache.
  measure<queries::GlobalSessionPage>(runtime, "list_global_sessions tokenTotal desc, page 50 (100%)", [&] {
    return cs::list_global_sessions(*pool, all, std::string("tokenTotal"), std::nullopt, 50, std::nullopt);
  });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data no filter (100%)",
                                    [&] { return cs::get_global_chart_data(*pool, all); });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data startedAfter (10%)",
                                    [&] { return cs::get_global_chart_data(*pool, tenth); });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data unmatchedOnly (10%)",
                                    [&] { return cs::get_global_chart_data(*pool, unmatched); });
  // Designated initializers set one condition and leave the others at their defaults, so each
  // filter measures a single condition.
  const GlobalSessionFilters codex{.source = std::string("codex")};
  const GlobalSessionFilters one_project{.project_id = busy};
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data source=codex (40%)",
                                    [&] { return cs::get_global_chart_data(*pool, codex); });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data projectId busy (16%)",
                                    [&] { return cs::get_global_chart_data(*pool, one_project); });
  measure<queries::GlobalSessionPage>(runtime, "list_global_sessions source=codex (40%)", [&] {
    return cs::list_global_sessions(*pool, codex, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  // The single filters the session totals cannot answer: the covering pass over the start index.
  const GlobalSessionFilters before{.started_before = now - kSpanMs / 10};
  // 3,600,000 ms is one hour.
  const GlobalSessionFilters long_ones{.duration_min_ms = 3'600'000};
  const GlobalSessionFilters big_ones{.tokens_min = 1'000'000};
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data startedBefore (90%)",
                                    [&] { return cs::get_global_chart_data(*pool, before); });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data durationMinMs 1 h (50%)",
                                    [&] { return cs::get_global_chart_data(*pool, long_ones); });
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data tokensMin 1 M (~50%)",
                                    [&] { return cs::get_global_chart_data(*pool, big_ones); });
  // The calls above fold the copy of the session figures the first wide filter read. The first call after a
  // change of the sessions reads a new copy (a wide filter) or runs the statement (a narrow one).
  auto after_a_change = [&](const char* name, const GlobalSessionFilters& filters) {
    std::vector<double> ms;
    // 100 / 5 gives 20 rounds, each made of an untimed change followed by one timed read.
    for (int i = 0; i < kCalls / 5; ++i) {
      // Takes i by value because the closure is moved into the pool and runs on another thread.
      auto touch = [i](store::Connection& db) -> Result<void> {
        auto stmt = db.prepare("UPDATE sessions SET tokens_out = tokens_out + 1 WHERE rowid = ?1");
        if (!stmt) return fail(stmt.error());
        // Rounds 0 to 19 touch rowids 1 to 20, so each round changes a different session by one
        // token, too little to alter the size of the work.
        stmt->bind(1, std::int64_t{1} + i);
        return stmt->run();
      };
      // Waits for the update to finish before the clock starts; otherwise the read could run
      // before the change it is meant to follow.
      check(asio::co_spawn(runtime.executor(), pool->run(std::move(touch)), asio::use_future).get(), "touch");
      const auto start = std::chrono::steady_clock::now();
      auto result =
          asio::co_spawn(runtime.executor(), cs::get_global_chart_data(*pool, filters), asio::use_future).get();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", name, result.error().display().c_str());
        std::exit(1);
      }
    }
    std::sort(ms.begin(), ms.end());
    // With 20 samples the p99 column holds the slowest one, ms.back().
    std::printf("%-52s median %8.2f ms   p99 %8.2f ms\n", name, ms[ms.size() / 2], ms.back());
  };
  // A wide filter and then a narrow one, so that both ways of answering after a change are timed.
  after_a_change("get_global_chart_data after a change, durationMinMs", long_ones);
  after_a_change("get_global_chart_data after a change, startedAfter", tenth);
  // One session whose figures the chart statement reads otherwise (negative tokens) makes the kept copy unusable:
  // the statement answers every call, and the copy of that state is read once, not at every call. The session is
  // the latest one, so that reading a copy meets it only at its end.
  auto odd = [](store::Connection& db) {
    // The other token columns are set to 0 so that the total is negative as well, -5, and not just
    // one of its parts.
    return db.exec(
        "UPDATE sessions SET tokens_in = -5, tokens_out = 0, cache_read_tokens = 0, cache_creation_tokens = 0 "
        "WHERE id = (SELECT id FROM sessions ORDER BY started_at DESC LIMIT 1)");
  };
  // Nothing puts this row back, so the step has to come after the timings that rely on ordinary
  // sessions. The query plans below are taken with the altered row in place.
  check(asio::co_spawn(runtime.executor(), pool->run(std::move(odd)), asio::use_future).get(), "odd session");
  measure<queries::GlobalChartData>(runtime, "get_global_chart_data durationMinMs, unusable copy",
                                    [&] { return cs::get_global_chart_data(*pool, long_ones); });
  // Lets go of the pool before the checkpoint, since other open connections can keep the log from
  // being truncated.
  pool.reset();

  print_size(folder / "cache.db");
  auto db = store::Connection::open(folder / "cache.db");
  if (!db) return 1;
  check(store::apply_connection_pragmas(*db), "pragmas");
  // From here on the query functions are called directly on this connection, because the trace
  // sees just the statements of the connection it is set on. Declared after db, the printer is
  // destroyed first.
  PlanPrinter plans(*db);
  namespace q = queries;
  plans.print("get_portfolio", [&](store::Connection& c) { return q::portfolio::read_portfolio(c, {}, now); });
  plans.print("get_portfolio_heatmap", [&](store::Connection& c) { return q::heatmap::load_activity_heatmap(c, 365); });
  plans.print("get_project_milestones",
              [&](store::Connection& c) { return q::project_detail::load_project_milestones(c, busy); });
  plans.print("get_project_phase_panel",
              [&](store::Connection& c) { return q::project_detail::load_phase_panel(c, busy); });
  // Two reads under one heading: the default order and a deep page by another key. Statements they
  // share are printed once.
  plans.print("list_project_sessions (startedAt, tokenTotal)", [&](store::Connection& c) -> Result<void> {
    auto a =
        q::project_detail::list_project_sessions_page(c, busy, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (!a) return fail(a.error());
    auto b = q::project_detail::list_project_sessions_page(c, busy, std::string("tokenTotal"), std::string("asc"), 40,
                                                           std::nullopt);
    if (!b) return fail(b.error());
    return {};
  });
  // Both filters run inside one print, so where they lead to the same SQL text a single plan
  // appears.
  plans.print("list_global_sessions source=codex, projectId", [&](store::Connection& c) -> Result<void> {
    for (const auto& f : {codex, one_project}) {
      auto r = q::global::list_global_sessions_page(c, f, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
      if (!r) return fail(r.error());
    }
    return {};
  });
  plans.print("get_project_chart_data all", [&](store::Connection& c) {
    return q::project_charts::load_project_chart_data(c, busy, std::string("all"));
  });
  plans.print(
      "list_global_sessions (all, startedAfter, unmatchedOnly, tokenTotal)", [&](store::Connection& c) -> Result<void> {
        // Three filters in the default order, then one deep page by tokenTotal below, to cover the
        // different statements the list can run.
        for (const auto& f : {all, tenth, unmatched}) {
          auto r = q::global::list_global_sessions_page(c, f, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
          if (!r) return fail(r.error());
        }
        auto r =
            q::global::list_global_sessions_page(c, all, std::string("tokenTotal"), std::nullopt, 50, std::nullopt);
        if (!r) return fail(r.error());
        return {};
      });
  // The pairs must have one common type to form the list; the labels decay to const char*, so
  // their different lengths do not matter.
  for (const auto& [label, f] :
       {std::pair{"no filter", all}, std::pair{"startedAfter", tenth}, std::pair{"unmatchedOnly", unmatched},
        std::pair{"source", codex}, std::pair{"projectId", one_project}, std::pair{"durationMinMs", long_ones}}) {
    // The joined label is a temporary that lives until the end of this statement, so its c_str()
    // stays valid throughout print.
    plans.print((std::string("get_global_chart_data ") + label).c_str(),
                [&](store::Connection& c) { return q::global::load_global_chart_data(c, f); });
  }
  return 0;
}
