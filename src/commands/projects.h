// The project-side read commands of the dashboard. Each takes its already-read arguments, runs its query on one
// pooled connection on a blocking worker, and answers with the result record (its JSON form lives with it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "queries/heatmap.h"
#include "queries/records.h"
#include "store/pool.h"

namespace vesk::commands::projects {

// Settings failures are the answer as they are; then Store.
asio::awaitable<Result<::vesk::queries::Portfolio>> get_portfolio(store::Pool& pool, std::filesystem::path home);

// `days` absent → 90; clamped to 1..365 by the query.
asio::awaitable<Result<std::vector<queries::heatmap::HeatmapDay>>> get_portfolio_heatmap(
    store::Pool& pool, std::optional<std::int64_t> days);

// Store "project not found" for an id without a row (byte-for-byte match).
asio::awaitable<Result<::vesk::queries::ProjectSummary>> get_project(store::Pool& pool, std::string project_id);

asio::awaitable<Result<std::vector<::vesk::queries::MilestoneSummary>>> get_project_milestones(store::Pool& pool,
                                                                                               std::string project_id);

asio::awaitable<Result<::vesk::queries::PhasePanel>> get_project_phase_panel(store::Pool& pool, std::string project_id);

asio::awaitable<Result<::vesk::queries::ProjectSessionPage>> list_project_sessions(
    store::Pool& pool, std::string project_id, std::optional<std::string> sort, std::optional<std::string> direction,
    std::optional<std::int64_t> page, std::optional<std::int64_t> page_size);

// `range` absent → "30d".
asio::awaitable<Result<::vesk::queries::ProjectChartData>> get_project_chart_data(store::Pool& pool,
                                                                                  std::string project_id,
                                                                                  std::optional<std::string> range);

}  // namespace vesk::commands::projects
