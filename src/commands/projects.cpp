// Project-side read commands: argument hand-over to the query modules, nothing more. The closures are named
// locals because g++ 12 destroys a capturing lambda temporary inside a co_await expression twice.
#include "commands/projects.h"

#include <utility>

#include "core/clock.h"
#include "queries/portfolio.h"
#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "store/project_repo.h"

namespace vesk::commands::projects {

// `pool` is held by reference across the wait, so it must outlive the coroutine; `home` is taken
// by value and lives in the coroutine's own frame.
asio::awaitable<Result<queries::Portfolio>> get_portfolio(store::Pool& pool, std::filesystem::path home) {
  // The clock is read once, before anything else, so "today" cannot move while the command runs.
  const std::int64_t now = now_unix_millis();
  co_return co_await queries::portfolio::load_portfolio(pool, std::move(home), now);
}

asio::awaitable<Result<std::vector<queries::heatmap::HeatmapDay>>> get_portfolio_heatmap(
    store::Pool& pool, std::optional<std::int64_t> days) {
  // Only an absent count gets the default. A given one, even 0 or a negative number, goes to the
  // query unchanged.
  const std::int64_t n = days.value_or(queries::heatmap::kDefaultHeatmapDays);
  auto work = [n](store::Connection& db) { return queries::heatmap::load_activity_heatmap(db, n); };
  co_return co_await pool.run(std::move(work));
}

// Tells two failures apart: a store error from the read is passed on as it is, while a read that
// succeeds but finds no row becomes a NotFound error.
asio::awaitable<Result<queries::ProjectSummary>> get_project(store::Pool& pool, std::string project_id) {
  // The closure owns the id, so the work does not depend on the caller's string. The return type
  // is spelled out because fail() and the summary do not share a type to deduce.
  auto work = [id = std::move(project_id)](store::Connection& db) -> Result<queries::ProjectSummary> {
    auto project = VESK_TRY(store::project_repo::get_project(db, id));
    // An empty optional means the query ran and matched nothing. This check must come before the
    // dereference below.
    if (!project) return fail(AppError::store("project not found", AppError::Code::NotFound));
    return queries::portfolio::project_summary_from_project(std::move(*project));
  };
  co_return co_await pool.run(std::move(work));
}

// Unlike get_project, this does not look the project up first, so an unknown id gets whatever the
// milestone query returns for it.
asio::awaitable<Result<std::vector<queries::MilestoneSummary>>> get_project_milestones(store::Pool& pool,
                                                                                       std::string project_id) {
  auto work = [id = std::move(project_id)](store::Connection& db) {
    return queries::project_detail::load_project_milestones(db, id);
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<queries::PhasePanel>> get_project_phase_panel(store::Pool& pool, std::string project_id) {
  auto work = [id = std::move(project_id)](store::Connection& db) {
    return queries::project_detail::load_phase_panel(db, id);
  };
  co_return co_await pool.run(std::move(work));
}

// Absent options stay absent on the way to the query, and given ones are not checked here: a page
// of -1 arrives there as -1. Defaults and limits for sorting and paging are therefore not this
// layer's to set.
asio::awaitable<Result<queries::ProjectSessionPage>> list_project_sessions(store::Pool& pool, std::string project_id,
                                                                           std::optional<std::string> sort,
                                                                           std::optional<std::string> direction,
                                                                           std::optional<std::int64_t> page,
                                                                           std::optional<std::int64_t> page_size) {
  // Texts are moved in and the two optional integers copied, so the closure holds the whole
  // request by value and needs nothing from the caller while it waits for its run.
  auto work = [id = std::move(project_id), sort = std::move(sort), direction = std::move(direction), page,
               page_size](store::Connection& db) {
    return queries::project_detail::list_project_sessions_page(db, id, sort, direction, page, page_size);
  };
  co_return co_await pool.run(std::move(work));
}

// `range` is handed over as text or none, with no check of its spelling here; an error the query
// returns reaches the caller unchanged.
asio::awaitable<Result<queries::ProjectChartData>> get_project_chart_data(store::Pool& pool, std::string project_id,
                                                                          std::optional<std::string> range) {
  auto work = [id = std::move(project_id), range = std::move(range)](store::Connection& db) {
    return queries::project_charts::load_project_chart_data(db, id, range);
  };
  co_return co_await pool.run(std::move(work));
}

}  // namespace vesk::commands::projects
