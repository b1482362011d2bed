// The sessions view's queries: one filtered, sorted page of all sessions, and the four charts over the same
// filtered set. Filter values only ever travel as bound parameters; the statement text is put together from the
// fixed pieces below (condition pieces, sort expressions, direction words, the token-total expression).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.h"
#include "queries/filters.h"
#include "queries/records.h"
#include "queries/session_figures.h"
#include "store/connection.h"

namespace vesk::queries::global {

// Token total over the four token columns, a NULL column counting as 0. The fallback keeps the statements valid on
// a `sessions` table without the cache-token columns.
inline constexpr std::string_view kTokenTotalWithCache =
    "COALESCE(s.tokens_in, 0) + COALESCE(s.tokens_out, 0) + COALESCE(s.cache_read_tokens, 0) + "
    "COALESCE(s.cache_creation_tokens, 0)";
// The stored form of the same sum (a virtual generated column): its index serves the token-total sort.
inline constexpr std::string_view kTokenTotalColumn = "s.token_total";
inline constexpr std::string_view kTokenTotalWithoutCache =
    "COALESCE(s.tokens_in, 0) + COALESCE(s.tokens_out, 0) + 0 + 0";

inline constexpr std::string_view kFromSessions = "sessions s";
inline constexpr std::string_view kFromUnmatchedSessions = "sessions s INDEXED BY idx_sessions_unmatched_started";

using SqlValue = std::variant<std::int64_t, std::string>;

struct FilterClause {
  std::string where;             // "WHERE 1 = 1" and one piece per present filter
  std::vector<SqlValue> params;  // one per "?" of `where`, in order
  std::string_view from;         // kFromSessions or kFromUnmatchedSessions
};

// Builds the condition in the filters' declaration order. `source` is the already checked source text.
FilterClause build_session_filter_clause(const GlobalSessionFilters& filters, const std::optional<std::string>& source,
                                         bool unmatched_only, std::string_view token_total);

// True when `sessions` has both `cache_read_tokens` and `cache_creation_tokens` (asked of the loaded schema).
Result<bool> sessions_has_cache_token_columns(store::Connection& db);

// Binds `params` to "?" 1..n in order.
void bind_params(store::Statement& stmt, const std::vector<SqlValue>& params);

// Errors (Store): "invalid session source", "invalid session sort", "invalid session sort direction", SQLite's
// message. Page: absent or below 1 → 1; page size: absent → 100, clamped to 1..200.
Result<GlobalSessionPage> list_global_sessions_page(store::Connection& db, const GlobalSessionFilters& filters,
                                                    const std::optional<std::string>& sort,
                                                    const std::optional<std::string>& direction,
                                                    std::optional<std::int64_t> page,
                                                    std::optional<std::int64_t> page_size);

// The four series in one deferred transaction. Sessions without a start time, and sessions whose start SQLite's
// date functions cannot place on a calendar, are in no series. Errors: "invalid session source", SQLite's message.
// With `figures`, a filter the session totals cannot answer folds the kept copy of the session figures when it is
// of the state this transaction reads (reading a new one when the filter would read most sessions); the answer is
// the same either way.
Result<GlobalChartData> load_global_chart_data(store::Connection& db, const GlobalSessionFilters& filters,
                                               SessionFigureCache* figures = nullptr);

}  // namespace vesk::queries::global
