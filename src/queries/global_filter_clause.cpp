// The filter pieces are appended in the filters' declaration order, each with its one parameter, so the pieces
// and the parameters cannot part.
#include "queries/global_filter_clause.h"

#include "store/session_source.h"

namespace vesk::queries::global {

FilterClause build_session_filter_clause(const GlobalSessionFilters& filters, const std::optional<std::string>& source,
                                         bool unmatched_only, std::string_view token_total) {
  FilterClause c{"WHERE 1 = 1", {}, unmatched_only ? kFromUnmatchedSessions : kFromSessions};
  auto add_int = [&](const std::optional<std::int64_t>& value, std::string_view piece) {
    if (!value) return;
    c.where.append(piece);
    c.params.emplace_back(*value);
  };
  auto add_token_bound = [&](const std::optional<std::int64_t>& value, std::string_view comparison) {
    if (!value) return;
    c.where.append(" AND (").append(token_total).append(") ").append(comparison);
    c.params.emplace_back(*value);
  };
  if (source) {
    c.where.append(" AND s.source = ?");
    c.params.emplace_back(*source);
  }
  if (filters.project_id) {
    c.where.append(" AND s.project_id = ?");
    c.params.emplace_back(*filters.project_id);
  }
  add_int(filters.started_after, " AND s.started_at >= ?");
  add_int(filters.started_before, " AND s.started_at < ?");
  add_int(filters.duration_min_ms, " AND s.duration_ms >= ?");
  add_int(filters.duration_max_ms, " AND s.duration_ms <= ?");
  add_token_bound(filters.tokens_min, ">= ?");
  add_token_bound(filters.tokens_max, "<= ?");
  if (unmatched_only) c.where.append(" AND s.project_id IS NULL");
  return c;
}

Result<bool> sessions_has_cache_token_columns(store::Connection& db) {
  // Asked of the schema SQLite already holds, not with "PRAGMA table_info": every list and chart call asks.
  const bool read_tokens = VESK_TRY(db.has_column("sessions", "cache_read_tokens"));
  const bool creation_tokens = VESK_TRY(db.has_column("sessions", "cache_creation_tokens"));
  return read_tokens && creation_tokens;
}

Result<std::string_view> token_total_expression(store::Connection& db) {
  return VESK_TRY(sessions_has_cache_token_columns(db)) ? kTokenTotalWithCache : kTokenTotalWithoutCache;
}

void bind_params(store::Statement& stmt, const std::vector<SqlValue>& params) {
  int index = 1;
  for (const auto& p : params) {
    if (const auto* i = std::get_if<std::int64_t>(&p))
      stmt.bind(index, *i);
    else
      stmt.bind(index, std::get<std::string>(p));
    ++index;
  }
}

Result<std::optional<std::string>> checked_source(const GlobalSessionFilters& filters) {
  if (!filters.source) return std::optional<std::string>();
  // The checker's own "unknown session source: …" text is replaced: the page shows the fixed message.
  if (!store::parse_session_source(*filters.source))
    return fail(AppError::store("invalid session source", AppError::Code::InvalidArgument));
  return filters.source;
}

bool totals_answer(const GlobalSessionFilters& f) {
  return !f.project_id && !f.started_after && !f.started_before && !f.duration_min_ms && !f.duration_max_ms &&
         !f.tokens_min && !f.tokens_max;
}

}  // namespace vesk::queries::global
