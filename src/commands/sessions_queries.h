// The sessions view's read commands: the filtered global session list and the global charts. The `filters`
// argument arrives already read (queries/filters.h); its `source` is checked here, as a command error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "queries/filters.h"
#include "queries/records.h"
#include "store/pool.h"

namespace vesk::commands::sessions {

// Page size absent → 100. Store: "invalid session source", "invalid session sort", "invalid session sort
// direction", or SQLite's message.
asio::awaitable<Result<::vesk::queries::GlobalSessionPage>> list_global_sessions(
    store::Pool& pool, ::vesk::queries::GlobalSessionFilters filters, std::optional<std::string> sort,
    std::optional<std::string> direction, std::optional<std::int64_t> page, std::optional<std::int64_t> page_size);

// Store: "invalid session source", or SQLite's message.
asio::awaitable<Result<::vesk::queries::GlobalChartData>> get_global_chart_data(
    store::Pool& pool, ::vesk::queries::GlobalSessionFilters filters);

}  // namespace vesk::commands::sessions
