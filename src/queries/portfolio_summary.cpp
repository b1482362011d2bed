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
  // Unsigned addition wraps where signed overflow would be undefined: the largest 64-bit value
  // plus 1 becomes the smallest.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Reads the columns by position, in the order load_recent_unmatched selects them. The source is
// parsed only as a check: the parsed value is dropped and the text kept, and a source the parser
// rejects fails the whole read.
Result<UnmatchedSessionRow> read_unmatched_row(const store::Statement& stmt) {
  UnmatchedSessionRow row;
  row.id = VESK_TRY(stmt.checked_text(0));
  auto source = VESK_TRY(stmt.checked_text(1));
  VESK_TRY(store::parse_session_source(source));
  row.source = std::move(source);
  row.source_path = VESK_TRY(stmt.checked_text(2));
  row.cwd = VESK_TRY(stmt.checked_optional_text(3));
  row.started_at = VESK_TRY(stmt.checked_optional_int64(4));
  row.model = VESK_TRY(stmt.checked_optional_text(5));
  row.index_error = VESK_TRY(stmt.checked_optional_text(6));
  return row;
}

// Fills today's totals and the per-day counters in one pass. today_start_ms must not lie before
// window_start_ms, since the query reads nothing older than the window and today's sums would miss
// those rows. Sessions with a NULL start fail the WHERE comparison, which is why started_at can be
// read as a plain integer.
Result<void> count_window(store::Connection& db, const std::unordered_set<std::string>& visible,
                          std::int64_t today_start_ms, std::int64_t window_start_ms, PortfolioSessionSummary& out) {
  auto stmt = VESK_TRY(
      db.prepare("SELECT project_id, started_at, tokens_in, tokens_out\nFROM sessions\nWHERE started_at >= ?1"));
  stmt.bind(1, window_start_ms);
  for (;;) {
    auto more = VESK_TRY(stmt.step());
    if (!more) return {};
    auto project_id = VESK_TRY(stmt.checked_optional_text(0));
    auto started_at = VESK_TRY(stmt.checked_int64(1));
    auto tokens_in = VESK_TRY(stmt.checked_optional_int64(2));
    auto tokens_out = VESK_TRY(stmt.checked_optional_int64(3));

    // Done before the visibility check, so sessions of hidden projects and of no project count
    // towards today as well. A missing token figure counts as 0.
    if (started_at >= today_start_ms) {
      out.sessions_today = wrapping_add(out.sessions_today, 1);
      out.tokens_today = wrapping_add(out.tokens_today, wrapping_add(tokens_in.value_or(0), tokens_out.value_or(0)));
    }
    if (!project_id || !visible.contains(*project_id)) continue;
    // started_at >= window start, so the difference is never negative; one too large for 64 bits is far beyond
    // day 6 anyway.
    std::int64_t since_window = 0;
    if (__builtin_sub_overflow(started_at, window_start_ms, &since_window)) continue;
    // Whole days since the window start: a session 2.5 days in lands in slot 2, and one that
    // started today in slot 6.
    const std::int64_t day = since_window / kDayMs;
    if (day < 0 || day > 6) continue;
    // The id passed the `visible` check, so its array was already placed, zeroed, by
    // load_portfolio_session_summary.
    auto& counter = out.counters[*project_id][static_cast<std::size_t>(day)];
    counter = wrapping_add(counter, 1);
  }
}

Result<void> count_unmatched(store::Connection& db, PortfolioSessionSummary& out) {
  // The sums have no GROUP BY, so one row comes back even from an empty table, and COALESCE turns
  // its NULL sums into 0.
  auto stmt =
      VESK_TRY(db.prepare("SELECT COALESCE(SUM(unmatched_sessions), 0),\n"
                          "COALESCE(SUM(CASE WHEN source = 'claude' THEN unmatched_sessions ELSE 0 END), 0),\n"
                          "COALESCE(SUM(CASE WHEN source = 'codex' THEN unmatched_sessions ELSE 0 END), 0)\n"
                          "FROM session_source_totals"));
  auto row = VESK_TRY(stmt.step());
  if (!row) return fail(AppError::store("Query returned no rows"));
  // The order of the targets must match the three selected columns, as the loop pairs them by
  // index.
  std::int64_t* targets[] = {&out.unmatched_count, &out.claude_count, &out.codex_count};
  for (int i = 0; i < 3; ++i) {
    *targets[i] = VESK_TRY(stmt.checked_int64(i));
  }
  return {};
}

Result<void> load_recent_unmatched(store::Connection& db, PortfolioSessionSummary& out) {
  // A session without a start time sorts as if it started at 0, behind those with a positive
  // start; among equal starts the most recently updated comes first.
  auto stmt =
      VESK_TRY(db.prepare("SELECT id, source, source_path, cwd, started_at, model, index_error\n"
                          "FROM sessions\n"
                          "WHERE project_id IS NULL\n"
                          "ORDER BY COALESCE(started_at, 0) DESC, updated_at DESC\n"
                          "LIMIT ?1"));
  stmt.bind(1, kRecentUnmatchedLimit);
  for (;;) {
    auto more = VESK_TRY(stmt.step());
    if (!more) return {};
    auto row = VESK_TRY(read_unmatched_row(stmt));
    out.recent.push_back(std::move(row));
  }
}

}  // namespace

Result<PortfolioSessionSummary> load_portfolio_session_summary(store::Connection& db,
                                                               const std::vector<std::string>& visible_project_ids,
                                                               std::int64_t today_start_ms,
                                                               std::int64_t window_start_ms) {
  PortfolioSessionSummary out;
  std::unordered_set<std::string> visible(visible_project_ids.begin(), visible_project_ids.end());
  // Each visible project gets seven zeros up front, so one with no session in the window still has
  // an entry. Going through the set means a repeated id is placed once.
  for (const auto& id : visible) out.counters.emplace(id, std::array<std::int64_t, 7>{});
  // The three reads fill separate fields of `out`. The first failure returns at once and the
  // partly filled summary is dropped, so a caller gets all the figures or an error.
  VESK_TRY(count_window(db, visible, today_start_ms, window_start_ms, out));
  VESK_TRY(count_unmatched(db, out));
  VESK_TRY(load_recent_unmatched(db, out));
  return out;
}

}  // namespace vesk::queries::portfolio
