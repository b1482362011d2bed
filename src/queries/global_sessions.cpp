// The list's count runs without the join (or over the session totals when only source or unmatched-only narrow it)
// and its page picks row ids through an index before reading rows; both inside one read transaction.
#include "queries/global_sessions.h"

#include <utility>

#include "queries/session_sort.h"

namespace vesk::queries::global {

namespace {

// Sort keys of the global list; the token-total key is resolved separately because its text depends on the
// column probe.
constexpr std::string_view kSortTable[][2] = {
    {"startedAt", "COALESCE(s.started_at, 0)"},
    {"source", "s.source"},
    {"tokensIn", "COALESCE(s.tokens_in, 0)"},
    {"tokensOut", "COALESCE(s.tokens_out, 0)"},
    {"durationMs", "COALESCE(s.duration_ms, 0)"},
    {"messageCount", "COALESCE(s.message_count, 0)"},
    {"tokenTotal", ""},
};

Result<GlobalSessionRow> read_global_row(const store::Statement& stmt) {
  GlobalSessionRow row;
  VESK_TRY(stmt.read_columns(0, row.id, row.source, row.project_id, row.project_name, row.source_path, row.started_at,
                             row.ended_at, row.duration_ms, row.message_count, row.tokens_in, row.tokens_out,
                             row.token_total, row.model));
  return row;
}

// The only integer of the first row of `stmt`.
Result<std::int64_t> single_count(store::Statement& stmt) {
  if (!VESK_TRY(stmt.step())) return fail(AppError::store("Query returned no rows"));
  return stmt.checked_int64(0);
}

// The list's count from the session totals when only source and unmatched-only narrow it. A project filter is
// counted by the statement itself: the project index holds its sessions together.
Result<std::optional<std::int64_t>> count_from_totals(store::Connection& db, const GlobalSessionFilters& f,
                                                      const std::optional<std::string>& source) {
  if (!totals_answer(f)) return std::optional<std::int64_t>();
  auto stmt = VESK_TRY(db.prepare(
      f.unmatched_only.value_or(false)
          ? "SELECT COALESCE(SUM(unmatched_sessions), 0) FROM session_source_totals WHERE ?1 IS NULL OR source = ?1"
          : "SELECT COALESCE(SUM(sessions), 0) FROM session_source_totals WHERE ?1 IS NULL OR source = ?1"));
  stmt.bind(1, source);
  return std::optional<std::int64_t>(VESK_TRY(single_count(stmt)));
}

Result<std::int64_t> count_matching(store::Connection& db, const FilterClause& clause) {
  std::string sql = "SELECT COUNT(*) FROM ";
  sql.append(clause.from).append(" ").append(clause.where);
  auto count = VESK_TRY(db.prepare(sql));
  bind_params(count, clause.params);
  return single_count(count);
}

}  // namespace

Result<GlobalSessionPage> list_global_sessions_page(store::Connection& db, const GlobalSessionFilters& filters,
                                                    const std::optional<std::string>& sort,
                                                    const std::optional<std::string>& direction,
                                                    std::optional<std::int64_t> page,
                                                    std::optional<std::int64_t> page_size) {
  const std::optional<std::string> source = VESK_TRY(checked_source(filters));
  // The total and the page read one state of the cache: an index commit between them would make the pager's last
  // page empty (or leave rows beyond it).
  auto tx = VESK_TRY(store::Transaction::begin_read(db));
  const std::string_view token_total = VESK_TRY(token_total_expression(db));

  auto sort_expr = lookup_sort(kSortTable, sort.value_or("startedAt"));
  if (!sort_expr) return fail(AppError::store("invalid session sort"));
  // The stored total (same values) where the table has it: its index serves the sort.
  if (sort_expr->empty()) sort_expr = token_total == kTokenTotalWithCache ? kTokenTotalColumn : token_total;
  const auto dir = VESK_TRY(resolve_sort_direction(direction));

  GlobalSessionPage result;
  result.page = normalize_page(page);
  result.page_size = normalize_page_size(page_size, 100);
  const std::int64_t offset = page_offset(result.page, result.page_size);

  FilterClause clause =
      build_session_filter_clause(filters, source, filters.unmatched_only.value_or(false), token_total);
  const auto from_totals = VESK_TRY(count_from_totals(db, filters, source));
  if (from_totals)
    result.total = *from_totals;
  else
    result.total = VESK_TRY(count_matching(db, clause));

  // The page's row ids come from the index alone; only those rows are read and joined, in the same total order.
  std::string order = "\nORDER BY ";
  order.append(*sort_expr).append(" ").append(dir).append(", s.id ASC");
  std::string sql =
      "SELECT s.id, s.source, s.project_id, projects.name, s.source_path,\n"
      "s.started_at, s.ended_at, s.duration_ms,\n"
      "COALESCE(s.message_count, 0), COALESCE(s.tokens_in, 0), COALESCE(s.tokens_out, 0),\n";
  sql.append(token_total).append(",\ns.model\nFROM sessions s\nLEFT JOIN projects ON projects.id = s.project_id\n");
  sql.append("WHERE s.rowid IN (SELECT s.rowid FROM ").append(clause.from).append(" ").append(clause.where);
  sql.append(order).append("\nLIMIT ? OFFSET ?)").append(order);
  clause.params.emplace_back(result.page_size);
  clause.params.emplace_back(offset);
  auto stmt = VESK_TRY(db.prepare(sql));
  bind_params(stmt, clause.params);
  while (VESK_TRY(stmt.step())) result.rows.push_back(VESK_TRY(read_global_row(stmt)));
  VESK_TRY(tx.commit());
  return result;
}

}  // namespace vesk::queries::global
