// The sessions view's list: one filtered, sorted page of all sessions. The sort key and direction come from a
// whitelist, never from the caller's text; the filters are global_filter_clause's pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "queries/filters.h"
#include "queries/global_filter_clause.h"
#include "queries/records.h"
#include "store/connection.h"

namespace vesk::queries::global {

// Errors (Store): "invalid session source", "invalid session sort", "invalid session sort direction", SQLite's
// message. Page: absent or below 1 → 1; page size: absent → 100, clamped to 1..200. The total and the rows are read
// in one read transaction, so they agree whatever commits meanwhile.
Result<GlobalSessionPage> list_global_sessions_page(store::Connection& db, const GlobalSessionFilters& filters,
                                                    const std::optional<std::string>& sort,
                                                    const std::optional<std::string>& direction,
                                                    std::optional<std::int64_t> page,
                                                    std::optional<std::int64_t> page_size);

}  // namespace vesk::queries::global
