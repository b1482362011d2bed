// Global session commands: argument hand-over to queries::global. The closures are named locals (see
// store::Pool::run on capturing lambda temporaries under g++ 12).
#include "commands/sessions_queries.h"

#include <utility>

#include "queries/global_charts.h"
#include "queries/global_sessions.h"

namespace vesk::commands::sessions {

asio::awaitable<Result<queries::GlobalSessionPage>> list_global_sessions(
    store::Pool& pool, queries::GlobalSessionFilters filters, std::optional<std::string> sort,
    std::optional<std::string> direction, std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
  auto work = [filters = std::move(filters), sort = std::move(sort), direction = std::move(direction), page,
               page_size](store::Connection& db) {
    return queries::global::list_global_sessions_page(db, filters, sort, direction, page, page_size);
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<queries::GlobalChartData>> get_global_chart_data(store::Pool& pool,
                                                                        queries::GlobalSessionFilters filters) {
  // The copy of the session figures is kept with the pool, for every later call of this process.
  auto work = [filters = std::move(filters),
               figures = pool.attachment<queries::SessionFigureCache>()](store::Connection& db) {
    return queries::global::load_global_chart_data(db, filters, figures.get());
  };
  co_return co_await pool.run(std::move(work));
}

}  // namespace vesk::commands::sessions
