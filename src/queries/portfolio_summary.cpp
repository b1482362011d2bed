// Portfolio session figures: one pass over the sessions of the seven-day window (UTC days, which the local-day
// totals cannot answer), then the unmatched counts from the per-source totals and the ten newest unmatched sessions.
#include "queries/portfolio_summary.h"

#include <unordered_set>
#include <utility>

#include "store/session_source.h"

namespace vesk::queries::portfolio {

namespace {

// Wrapping 64-bit addition (counts and token sums never report an overflow).
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

Result<UnmatchedSessionRow> read_unmatched_row(const store::Statement& stmt) {
  UnmatchedSessionRow row;
  auto id = stmt.checked_text(0);
  if (!id) return fail(id.error());
  row.id = std::move(*id);
  auto source = stmt.checked_text(1);
  if (!source) return fail(source.error());
  if (auto checked = store::parse_session_source(*source); !checked) return fail(checked.error());
  row.source = std::move(*source);
  auto source_path = stmt.checked_text(2);
  if (!source_path) return fail(source_path.error());
  row.source_path = std::move(*source_path);
  auto cwd = stmt.checked_optional_text(3);
  if (!cwd) return fail(cwd.error());
  row.cwd = std::move(*cwd);
  auto started_at = stmt.checked_optional_int64(4);
  if (!started_at) return fail(started_at.error());
  row.started_at = *started_at;
  auto model = stmt.checked_optional_text(5);
  if (!model) return fail(model.error());
  row.model = std::move(*model);
  auto index_error = stmt.checked_optional_text(6);
  if (!index_error) return fail(index_error.error());
  row.index_error = std::move(*index_error);
  return row;
}

Result<void> count_window(store::Connection& db, const std::unordered_set<std::string>& visible,
                          std::int64_t today_start_ms, std::int64_t window_start_ms, PortfolioSessionSummary& out) {
  auto stmt = db.prepare("SELECT project_id, started_at, tokens_in, tokens_out\nFROM sessions\nWHERE started_at >= ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, window_start_ms);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return {};
    auto project_id = stmt->checked_optional_text(0);
    if (!project_id) return fail(project_id.error());
    auto started_at = stmt->checked_int64(1);
    if (!started_at) return fail(started_at.error());
    auto tokens_in = stmt->checked_optional_int64(2);
    if (!tokens_in) return fail(tokens_in.error());
    auto tokens_out = stmt->checked_optional_int64(3);
    if (!tokens_out) return fail(tokens_out.error());

    if (*started_at >= today_start_ms) {
      out.sessions_today = wrapping_add(out.sessions_today, 1);
      out.tokens_today = wrapping_add(out.tokens_today, wrapping_add(tokens_in->value_or(0), tokens_out->value_or(0)));
    }
    if (!*project_id || !visible.contains(**project_id)) continue;
    // started_at >= window start, so the difference is never negative; one too large for 64 bits is far beyond
    // day 6 anyway.
    std::int64_t since_window = 0;
    if (__builtin_sub_overflow(*started_at, window_start_ms, &since_window)) continue;
    const std::int64_t day = since_window / kDayMs;
    if (day < 0 || day > 6) continue;
    auto& counter = out.counters[**project_id][static_cast<std::size_t>(day)];
    counter = wrapping_add(counter, 1);
  }
}

Result<void> count_unmatched(store::Connection& db, PortfolioSessionSummary& out) {
  auto stmt = db.prepare(
      "SELECT COALESCE(SUM(unmatched_sessions), 0),\n"
      "COALESCE(SUM(CASE WHEN source = 'claude' THEN unmatched_sessions ELSE 0 END), 0),\n"
      "COALESCE(SUM(CASE WHEN source = 'codex' THEN unmatched_sessions ELSE 0 END), 0)\n"
      "FROM session_source_totals");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(AppError::store("Query returned no rows"));
  std::int64_t* targets[] = {&out.unmatched_count, &out.claude_count, &out.codex_count};
  for (int i = 0; i < 3; ++i) {
    auto v = stmt->checked_int64(i);
    if (!v) return fail(v.error());
    *targets[i] = *v;
  }
  return {};
}

Result<void> load_recent_unmatched(store::Connection& db, PortfolioSessionSummary& out) {
  auto stmt = db.prepare(
      "SELECT id, source, source_path, cwd, started_at, model, index_error\n"
      "FROM sessions\n"
      "WHERE project_id IS NULL\n"
      "ORDER BY COALESCE(started_at, 0) DESC, updated_at DESC\n"
      "LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, kRecentUnmatchedLimit);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return {};
    auto row = read_unmatched_row(*stmt);
    if (!row) return fail(row.error());
    out.recent.push_back(std::move(*row));
  }
}

}  // namespace

Result<PortfolioSessionSummary> load_portfolio_session_summary(store::Connection& db,
                                                               const std::vector<std::string>& visible_project_ids,
                                                               std::int64_t today_start_ms,
                                                               std::int64_t window_start_ms) {
  PortfolioSessionSummary out;
  std::unordered_set<std::string> visible(visible_project_ids.begin(), visible_project_ids.end());
  for (const auto& id : visible) out.counters.emplace(id, std::array<std::int64_t, 7>{});
  if (auto r = count_window(db, visible, today_start_ms, window_start_ms, out); !r) return fail(r.error());
  if (auto r = count_unmatched(db, out); !r) return fail(r.error());
  if (auto r = load_recent_unmatched(db, out); !r) return fail(r.error());
  return out;
}

}  // namespace vesk::queries::portfolio
