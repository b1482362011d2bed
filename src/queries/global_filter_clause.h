// The condition both global reads (the session list and the charts) put on the sessions: the filters as fixed SQL
// pieces with bound parameters, the token-total expression the schema allows, and which filters the session totals
// can answer. Filter values only ever travel as bound parameters; the statement text is put together from the fixed
// pieces below (condition pieces, the token-total expression, the two FROM forms).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.h"
#include "queries/filters.h"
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

// kTokenTotalWithCache, or kTokenTotalWithoutCache on a table without the cache-token columns.
Result<std::string_view> token_total_expression(store::Connection& db);

// Binds `params` to "?" 1..n in order.
void bind_params(store::Statement& stmt, const std::vector<SqlValue>& params);

// The filter's source when it names one of the two sources, absent when the filter has none. Error: Store
// "invalid session source" (code InvalidArgument); the checker's own text is not shown.
Result<std::optional<std::string>> checked_source(const GlobalSessionFilters& filters);

// True when only source and unmatched-only narrow the sessions: the filters the session totals can answer.
bool totals_answer(const GlobalSessionFilters& filters);

}  // namespace vesk::queries::global
