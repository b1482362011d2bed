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
#include "sessions/query_records.h"
#include "store/activity_heatmap.h"
#include "store/pool.h"

namespace vesk::commands::projects {

// Settings failures are the answer as they are; then Store.
asio::awaitable<Result<::vesk::sessions::Portfolio>> get_portfolio(store::Pool& pool, std::filesystem::path home);

// `days` absent → 90; clamped to 1..365 by the query.
asio::awaitable<Result<std::vector<store::daily_activity::HeatmapDay>>> get_portfolio_heatmap(
    store::Pool& pool, std::optional<std::int64_t> days);

// Store "project not found" for an id without a row (byte-for-byte match).
asio::awaitable<Result<::vesk::sessions::ProjectSummary>> get_project(store::Pool& pool, std::string project_id);

asio::awaitable<Result<std::vector<::vesk::sessions::MilestoneSummary>>> get_project_milestones(store::Pool& pool,
                                                                                                std::string project_id);

asio::awaitable<Result<::vesk::sessions::PhasePanel>> get_project_phase_panel(store::Pool& pool,
                                                                              std::string project_id);

asio::awaitable<Result<::vesk::sessions::ProjectSessionPage>> list_project_sessions(
    store::Pool& pool, std::string project_id, std::optional<std::string> sort, std::optional<std::string> direction,
    std::optional<std::int64_t> page, std::optional<std::int64_t> page_size);

// `range` absent → "30d".
asio::awaitable<Result<::vesk::sessions::ProjectChartData>> get_project_chart_data(store::Pool& pool,
                                                                                   std::string project_id,
                                                                                   std::optional<std::string> range);

}  // namespace vesk::commands::projects
