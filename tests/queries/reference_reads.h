// The dashboard reads as they were before the local calendar fields, the generated token total and the covering
// indexes: kept verbatim (statements and folding) as the reference the read-identity test compares against.
#pragma once

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "queries/global_filter_clause.h"
#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "queries/records.h"
#include "queries/session_sort.h"
#include "store/session_source.h"

namespace vesk::testing::reference {

using namespace vesk::queries;
using namespace vesk::queries::global;
using queries::project_charts::range_offset_ms;

namespace global_ref {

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

// The result has two layers: an error means the source name is unknown, while a success holding an
// empty optional means no source filter was asked for. Callers run this before they touch the
// database, so a bad name fails without any SQL.
Result<std::optional<std::string>> checked_source(const GlobalSessionFilters& filters) {
  if (!filters.source) return std::optional<std::string>();
  // The checker's own "unknown session source: …" text is replaced: the page shows the fixed message.
  if (!store::parse_session_source(*filters.source)) return fail(AppError::store("invalid session source"));
  return filters.source;
}

// Probes the table for the cache token columns and picks the matching sum. Callers fetch it once
// and pass the same text to the filter clause, the selected column and the sort, so all of them
// agree on what a session's total is.
Result<std::string_view> token_total_expression(store::Connection& db) {
  auto has_cache = sessions_has_cache_token_columns(db);
  if (!has_cache) return fail(has_cache.error());
  return *has_cache ? kTokenTotalWithCache : kTokenTotalWithoutCache;
}

// Reads by position from column 0, so the order of these fields must match the SELECT list in
// list_global_sessions_page. Adding or moving a column means changing both.
Result<GlobalSessionRow> read_global_row(const store::Statement& stmt) {
  GlobalSessionRow row;
  auto read = stmt.read_columns(0, row.id, row.source, row.project_id, row.project_name, row.source_path,
                                row.started_at, row.ended_at, row.duration_ms, row.message_count, row.tokens_in,
                                row.tokens_out, row.token_total, row.model);
  if (!read) return fail(read.error());
  return row;
}

// The condition of every chart statement: the filters plus a start time.
struct ChartCondition {
  // Its params belong to the placeholders inside from_where, in order. A statement must embed
  // from_where exactly once and bind these values, or the positions no longer line up.
  FilterClause clause;
  std::string from_where;  // "<from> <where> AND s.started_at IS NOT NULL"
};

// Builds a fresh condition for one chart. The token total expression is passed along because the
// filter clause may refer to it.
ChartCondition chart_condition(const GlobalSessionFilters& filters, const std::optional<std::string>& source,
                               std::string_view token_total) {
  ChartCondition c{build_session_filter_clause(filters, source, filters.unmatched_only.value_or(false), token_total),
                   {}};
  // The text is joined with AND, so it depends on the clause's where part already being a complete
  // WHERE with at least one condition, even when no filter is set.
  c.from_where.append(c.clause.from).append(" ").append(c.clause.where).append(" AND s.started_at IS NOT NULL");
  return c;
}

// Gives one entry per local day, in ascending date order. Two claude sessions and one codex
// session on a day give {day, 2, 1}. Days without sessions get no entry, so the list can have
// gaps.
Result<std::vector<SourceDayCount>> load_sessions_per_day(store::Connection& db, const ChartCondition& c) {
  // started_at is in milliseconds while 'unixepoch' expects seconds, hence the division:
  // 1700000000000 becomes 1700000000. 'localtime' makes the day boundary depend on the machine's
  // time zone.
  std::string sql =
      "SELECT date(s.started_at / 1000, 'unixepoch', 'localtime'),\n"
      "COALESCE(SUM(CASE WHEN s.source = 'claude' THEN 1 ELSE 0 END), 0),\n"
      "COALESCE(SUM(CASE WHEN s.source = 'codex' THEN 1 ELSE 0 END), 0)\nFROM ";
  sql.append(c.from_where).append("\nGROUP BY 1\nORDER BY 1");
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  bind_params(*stmt, c.clause.params);
  std::vector<SourceDayCount> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    // A start SQLite cannot place on a calendar has no date; it belongs to no day.
    auto date = stmt->checked_optional_text(0);
    if (!date) return fail(date.error());
    if (!*date) continue;
    auto claude = stmt->checked_int64(1);
    if (!claude) return fail(claude.error());
    auto codex = stmt->checked_int64(2);
    if (!codex) return fail(codex.error());
    out.push_back({std::move(**date), *claude, *codex});
  }
  return out;
}

// Works in three stages: filtered takes the matching sessions with their day and total,
// top_projects picks the five largest projects, and the last SELECT sums tokens per day and
// bucket. The ranking covers the whole filtered period rather than each day, so a project keeps
// its own series on all its days or on none. With six projects, the smallest is folded into
// 'Other' even on a day when it was the busiest.
Result<std::vector<ProjectDayTokens>> load_tokens_per_day(store::Connection& db, const ChartCondition& c,
                                                          std::string_view token_total) {
  // `day` is computed once per session; sessions without a calendar day neither rank nor appear.
  std::string sql = "WITH filtered AS (\nSELECT s.id, s.project_id, s.started_at,\n";
  sql.append("date(s.started_at / 1000, 'unixepoch', 'localtime') AS day,\n");
  // The total is computed inside the first stage because the expression and the conditions refer
  // to the alias s, which later stages no longer have.
  sql.append(token_total).append(" AS token_total\nFROM ").append(c.from_where).append("\n),\n");
  // The project_id tie-break makes LIMIT 5 choose the same projects when sums are equal. A session
  // without a project never satisfies the IN test and so lands in 'Other' with a NULL id. A ranked
  // project with no row in projects shows its id as its name. Grouping by id as well as name keeps
  // a project that is really called 'Other' apart from that bucket.
  sql.append(
      "top_projects AS (\n"
      "SELECT project_id\nFROM filtered\nWHERE project_id IS NOT NULL AND day IS NOT NULL\n"
      "GROUP BY project_id\nORDER BY SUM(token_total) DESC, project_id ASC\nLIMIT 5\n)\n"
      "SELECT filtered.day,\n"
      "CASE WHEN filtered.project_id IN (SELECT project_id FROM top_projects) THEN filtered.project_id ELSE NULL END "
      "AS bucket_project_id,\n"
      "CASE WHEN filtered.project_id IN (SELECT project_id FROM top_projects) "
      "THEN COALESCE(projects.name, filtered.project_id) ELSE 'Other' END AS bucket_project_name,\n"
      "COALESCE(SUM(filtered.token_total), 0)\n"
      "FROM filtered\nLEFT JOIN projects ON projects.id = filtered.project_id\n"
      "WHERE filtered.day IS NOT NULL\n"
      "GROUP BY 1, 2, 3\nORDER BY 1, 3");
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  bind_params(*stmt, c.clause.params);
  std::vector<ProjectDayTokens> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    // Read as required text, unlike in load_sessions_per_day, because the statement itself already
    // drops rows without a day.
    auto date = stmt->checked_text(0);
    if (!date) return fail(date.error());
    // NULL is a normal value here and marks the 'Other' bucket.
    auto project_id = stmt->checked_optional_text(1);
    if (!project_id) return fail(project_id.error());
    auto name = stmt->checked_text(2);
    if (!name) return fail(name.error());
    auto tokens = stmt->checked_int64(3);
    if (!tokens) return fail(tokens.error());
    out.push_back({std::move(*date), std::move(*project_id), std::move(*name), *tokens});
  }
  return out;
}

// Counts per local hour ("%H") or weekday ("%w") into `slots`; rows outside the slots (or without a value) are
// ignored.
Result<void> load_slots(store::Connection& db, const ChartCondition& c, std::string_view format,
                        std::vector<std::int64_t>& slots) {
  // The format goes straight into the SQL text between quotes, so it must be a fixed literal;
  // load_global_chart_data passes "%H" and "%w". The cast turns the text '07' into 7, which then
  // serves directly as the slot index.
  std::string sql = "SELECT CAST(strftime('";
  sql.append(format).append("', s.started_at / 1000, 'unixepoch', 'localtime') AS INTEGER),\nCOUNT(*)\nFROM ");
  sql.append(c.from_where).append("\nGROUP BY 1");
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  bind_params(*stmt, c.clause.params);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto slot = stmt->checked_optional_int64(0);
    if (!slot) return fail(slot.error());
    auto count = stmt->checked_int64(1);
    if (!count) return fail(count.error());
    // The lower bound has to be tested before the cast to size_t, which would turn a negative slot
    // into a huge index. Slots that no row reaches keep the value the caller put there.
    if (*slot && **slot >= 0 && **slot < static_cast<std::int64_t>(slots.size()))
      slots[static_cast<std::size_t>(**slot)] = *count;
  }
  return {};
}

// Resolves the source, sort and direction before running the count and the row query, so an
// invalid name never yields a partial page. The two statements share one filter clause, which
// makes the total refer to the same set of sessions as the rows.
Result<GlobalSessionPage> list_global_sessions_page(store::Connection& db, const GlobalSessionFilters& filters,
                                                    const std::optional<std::string>& sort,
                                                    const std::optional<std::string>& direction,
                                                    std::optional<std::int64_t> page,
                                                    std::optional<std::int64_t> page_size) {
  auto source = checked_source(filters);
  if (!source) return fail(source.error());
  auto token_total = token_total_expression(db);
  if (!token_total) return fail(token_total.error());

  // The requested key is only looked up in the table, so the text that reaches ORDER BY comes from
  // fixed expressions and never from the request.
  auto sort_expr = lookup_sort(kSortTable, sort.value_or("startedAt"));
  if (!sort_expr) return fail(AppError::store("invalid session sort"));
  // An empty table entry stands for tokenTotal, which is replaced by the expression the column
  // probe selected.
  if (sort_expr->empty()) sort_expr = *token_total;
  auto dir = resolve_sort_direction(direction);
  if (!dir) return fail(dir.error());

  GlobalSessionPage result;
  // The normalized values are stored in the result and also drive the offset, so the page the
  // caller sees is the page that was read.
  result.page = normalize_page(page);
  result.page_size = normalize_page_size(page_size, 100);
  const std::int64_t offset = page_offset(result.page, result.page_size);

  FilterClause clause =
      build_session_filter_clause(filters, *source, filters.unmatched_only.value_or(false), *token_total);

  std::string count_sql = "SELECT COUNT(*) FROM ";
  // The count leaves out the join to projects that the row query adds. That join is a LEFT JOIN on
  // the project's id, so it drops no session, and the total matches the rows as long as an id
  // occurs once in projects.
  count_sql.append(clause.from).append(" ").append(clause.where);
  auto count = db.prepare(count_sql);
  if (!count) return fail(count.error());
  // Must happen before page size and offset are appended to the same params further down, as the
  // count has no placeholders for them.
  bind_params(*count, clause.params);
  auto counted = count->step();
  if (!counted) return fail(counted.error());
  // COUNT(*) without GROUP BY yields one row even for an empty set, so an empty match gives a
  // total of 0 and not this error.
  if (!*counted) return fail(AppError::store("Query returned no rows"));
  auto total = count->checked_int64(0);
  if (!total) return fail(total.error());
  result.total = *total;

  std::string sql =
      "SELECT s.id, s.source, s.project_id, projects.name, s.source_path,\n"
      "s.started_at, s.ended_at, s.duration_ms,\n"
      "COALESCE(s.message_count, 0), COALESCE(s.tokens_in, 0), COALESCE(s.tokens_out, 0),\n";
  sql.append(*token_total).append(",\ns.model\nFROM ").append(clause.from);
  sql.append("\nLEFT JOIN projects ON projects.id = s.project_id\n").append(clause.where);
  // Sessions with equal sort keys are ordered by id. Without that, SQLite could order ties
  // differently between calls, and a session might appear on two pages or on none.
  sql.append("\nORDER BY ").append(*sort_expr).append(" ").append(*dir).append(", s.id ASC\nLIMIT ? OFFSET ?");
  // Appended after the filter values because LIMIT ? and OFFSET ? are the last placeholders in the
  // text, with the size first and the offset second.
  clause.params.emplace_back(result.page_size);
  clause.params.emplace_back(offset);
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  bind_params(*stmt, clause.params);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto row = read_global_row(*stmt);
    if (!row) return fail(row.error());
    result.rows.push_back(std::move(*row));
  }
  return result;
}

// Validates the source first, so a bad filter opens no transaction. The column probe and the chart
// statements then run inside a single transaction, so a concurrent write cannot make the charts
// disagree with each other.
Result<GlobalChartData> load_global_chart_data(store::Connection& db, const GlobalSessionFilters& filters) {
  auto source = checked_source(filters);
  if (!source) return fail(source.error());

  auto tx = store::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  auto token_total = token_total_expression(db);
  if (!token_total) return fail(token_total.error());

  GlobalChartData data;
  auto by_source = load_sessions_per_day(db, chart_condition(filters, *source, *token_total));
  if (!by_source) return fail(by_source.error());
  data.sessions_per_day_by_source = std::move(*by_source);

  auto tokens = load_tokens_per_day(db, chart_condition(filters, *source, *token_total), *token_total);
  if (!tokens) return fail(tokens.error());
  data.tokens_per_day_by_project = std::move(*tokens);

  // Starting from zeros means that hours without sessions still appear in the histogram with a
  // count of 0.
  std::vector<std::int64_t> hours(24, 0);
  if (auto r = load_slots(db, chart_condition(filters, *source, *token_total), "%H", hours); !r) return fail(r.error());
  // SQLite's %w counts from 0 for Sunday to 6 for Saturday, which gives seven slots.
  std::vector<std::int64_t> weekdays(7, 0);
  if (auto r = load_slots(db, chart_condition(filters, *source, *token_total), "%w", weekdays); !r)
    return fail(r.error());

  if (auto r = tx->commit(); !r) return fail(r.error());

  // Writes all 24 hours in order, whatever the data holds, so unlike the per-day lists this one
  // has no gaps. The weekday loop below does the same for its 7 entries.
  for (std::size_t h = 0; h < hours.size(); ++h)
    data.time_of_day_histogram.push_back({static_cast<std::int64_t>(h), hours[h]});
  for (std::size_t d = 0; d < weekdays.size(); ++d)
    data.day_of_week_distribution.push_back({static_cast<std::int64_t>(d), weekdays[d]});
  return data;
}

}  // namespace global_ref

namespace project_ref {

// Names the cache columns directly, without the probe the global reads use, so it needs a sessions
// table that has them. Each part has its own COALESCE because one NULL would make the whole sum
// NULL: 5 in, 6 out, NULL and 2 give 13.
constexpr std::string_view kProjectTokenTotal =
    "COALESCE(tokens_in, 0)\n+ COALESCE(tokens_out, 0)\n+ COALESCE(cache_read_tokens, 0)\n+ "
    "COALESCE(cache_creation_tokens, 0)";

// Maps the accepted sort names to SQL; any other name is refused by the caller. Under COALESCE a
// missing value sorts as 0, for example a session without a start time next to one that starts at
// 0.
constexpr std::string_view kProjectSortTable[][2] = {
    {"startedAt", "COALESCE(started_at, 0)"},   {"source", "source"},
    {"tokensIn", "COALESCE(tokens_in, 0)"},     {"tokensOut", "COALESCE(tokens_out, 0)"},
    {"durationMs", "COALESCE(duration_ms, 0)"}, {"tokenTotal", kProjectTokenTotal},
    {"messageCount", "message_count"},
};

// Positional like read_global_row: the eleven fields must stay in the order of the SELECT list in
// list_project_sessions_page.
Result<ProjectSessionRow> read_project_row(const store::Statement& stmt) {
  ProjectSessionRow row;
  auto read = stmt.read_columns(0, row.id, row.source, row.source_path, row.started_at, row.ended_at, row.duration_ms,
                                row.message_count, row.tokens_in, row.tokens_out, row.token_total, row.model);
  if (!read) return fail(read.error());
  return row;
}

// Works like the global list but for one project and without filters, so it can use numbered
// placeholders instead of a params list. Sort and direction are checked before any statement is
// prepared.
Result<ProjectSessionPage> list_project_sessions_page(store::Connection& db, std::string_view project_id,
                                                      const std::optional<std::string>& sort,
                                                      const std::optional<std::string>& direction,
                                                      std::optional<std::int64_t> page,
                                                      std::optional<std::int64_t> page_size) {
  auto sort_expr = lookup_sort(kProjectSortTable, sort.value_or("startedAt"));
  if (!sort_expr) return fail(AppError::store("invalid session sort"));
  auto dir = resolve_sort_direction(direction);
  if (!dir) return fail(dir.error());

  ProjectSessionPage result;
  result.page_size = normalize_page_size(page_size, 50);
  result.page = normalize_page(page);
  const std::int64_t offset = page_offset(result.page, result.page_size);

  // An unknown project is no error here: it gives a total of 0 and no rows.
  auto count = db.prepare("SELECT COUNT(*) FROM sessions WHERE project_id = ?1");
  if (!count) return fail(count.error());
  count->bind(1, project_id);
  auto counted = count->step();
  if (!counted) return fail(counted.error());
  if (!*counted) return fail(AppError::store("Query returned no rows"));
  auto total = count->checked_int64(0);
  if (!total) return fail(total.error());
  result.total = *total;

  std::string sql =
      "SELECT id,\nsource,\nsource_path,\nstarted_at,\nended_at,\nduration_ms,\nmessage_count,\n"
      "COALESCE(tokens_in, 0),\nCOALESCE(tokens_out, 0),\n";
  sql.append(kProjectTokenTotal).append(",\nmodel\nFROM sessions\nWHERE project_id = ?1\nORDER BY ");
  // The id tie-break keeps the order fixed among equal sort keys, so consecutive pages neither
  // repeat nor skip a session.
  sql.append(*sort_expr).append(" ").append(*dir).append(", id ASC\nLIMIT ?2 OFFSET ?3");
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, project_id).bind(2, result.page_size).bind(3, offset);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto row = read_project_row(*stmt);
    if (!row) return fail(row.error());
    result.rows.push_back(std::move(*row));
  }
  return result;
}

// Uses the bare column name, so it only fits statements that read sessions without an alias.
constexpr std::string_view kLocalDay = "date(started_at / 1000, 'unixepoch', 'localtime')";

// Runs a two-column grouped statement and hands each row with a label to `take(label, stmt)`. A NULL label (a
// time SQLite cannot place on its calendar) is skipped.
template <class Take>
Result<void> for_each_labelled_row(store::Connection& db, const std::string& sql, std::string_view project_id,
                                   std::optional<std::int64_t> window_start, Take take) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  // Every statement passed in must use ?1 for the project and ?2 for the window start. An empty
  // window_start switches the lower bound off through the "?2 IS NULL" test in the SQL.
  stmt->bind(1, project_id).bind(2, window_start);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return {};
    auto label = stmt->checked_optional_text(0);
    if (!label) return fail(label.error());
    if (!*label) continue;
    // The label is handed over by move, while the statement is only lent for the current row, so
    // the callback must read its column before it returns. An error from the callback ends the
    // loop at once.
    if (auto r = take(std::move(**label), *stmt); !r) return fail(r.error());
  }
}

// Builds the grouped query for one per-day chart. extra_filter must be empty or a full condition
// of the form "AND ...\n", because it is placed between two other conditions without any added
// separator.
std::string day_statement(std::string_view value, std::string_view extra_filter) {
  std::string sql = "SELECT ";
  sql.append(kLocalDay).append(", ").append(value);
  sql.append("\nFROM sessions\nWHERE project_id = ?1\nAND started_at IS NOT NULL\n").append(extra_filter);
  // The bound is inclusive, and a single bound value serves both uses of ?2.
  sql.append("AND (?2 IS NULL OR started_at >= ?2)\nGROUP BY 1\nORDER BY 1");
  return sql;
}

// Turns a range length into an absolute start time, counted back from the project's newest session
// and not from the present. With a newest start of 1000000 and an offset of 300000 the window
// starts at 700000, so a project that has been idle for long still shows its last active period.
Result<std::optional<std::int64_t>> window_start_for(store::Connection& db, std::string_view project_id,
                                                     std::optional<std::int64_t> offset) {
  // No offset means the full history, so the query for the newest session is not needed.
  if (!offset) return std::optional<std::int64_t>();
  auto stmt = db.prepare("SELECT MAX(started_at) FROM sessions WHERE project_id = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, project_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(AppError::store("Query returned no rows"));
  auto anchor = stmt->checked_optional_int64(0);
  if (!anchor) return fail(anchor.error());
  // MAX over no rows, or over NULL times only, still returns one row holding NULL. There is
  // nothing to count back from then, and the charts run without a lower bound.
  if (!*anchor) return std::optional<std::int64_t>();
  std::int64_t start = 0;
  // An anchor near the smallest integer would wrap; the window then simply has no lower bound worth keeping.
  if (__builtin_sub_overflow(**anchor, *offset, &start)) start = std::numeric_limits<std::int64_t>::min();
  return std::optional<std::int64_t>(start);
}

// Resolves the range to one window start and then fills the four charts with it. An invalid range
// fails before any SQL, and an error in one chart discards those already loaded.
Result<ProjectChartData> load_project_chart_data(store::Connection& db, std::string_view project_id,
                                                 const std::optional<std::string>& range) {
  auto offset = range_offset_ms(range);
  if (!offset) return fail(offset.error());
  auto window_start = window_start_for(db, project_id, *offset);
  if (!window_start) return fail(window_start.error());

  ProjectChartData data;
  // Rows arrive in date order, so appending keeps the chart sorted. Days without sessions are
  // absent rather than 0.
  auto r = for_each_labelled_row(db, day_statement("COUNT(*)", ""), project_id, *window_start,
                                 [&](std::string date, const store::Statement& s) -> Result<void> {
                                   auto count = s.checked_int64(1);
                                   if (!count) return fail(count.error());
                                   data.sessions_per_day.push_back({std::move(date), *count});
                                   return {};
                                 });
  if (!r) return fail(r.error());

  // Adds up the same four columns as kProjectTokenTotal, with NULL parts counted as 0, so a day
  // equals the sum of its sessions' totals in the list.
  r = for_each_labelled_row(db,
                            day_statement("COALESCE(SUM(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + "
                                          "COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0)), 0)",
                                          ""),
                            project_id, *window_start,
                            [&](std::string date, const store::Statement& s) -> Result<void> {
                              auto tokens = s.checked_int64(1);
                              if (!tokens) return fail(tokens.error());
                              data.tokens_per_day.push_back({std::move(date), *tokens});
                              return {};
                            });
  if (!r) return fail(r.error());

  // AVG ignores NULL durations, but a day holding nothing else would give a NULL average. The
  // extra filter removes such days, so the column can be read as a plain number. Durations of 1000
  // and 2000 average to 1500.0.
  r = for_each_labelled_row(db, day_statement("AVG(duration_ms)", "AND duration_ms IS NOT NULL\n"), project_id,
                            *window_start, [&](std::string date, const store::Statement& s) -> Result<void> {
                              auto average = s.checked_real(1);
                              if (!average) return fail(average.error());
                              data.average_duration_per_day.push_back({std::move(date), *average});
                              return {};
                            });
  if (!r) return fail(r.error());

  // Counts completed plans rather than sessions, yet uses the window start derived from the newest
  // session. %W weeks begin on Monday and the days before a year's first Monday are week 00, so
  // 2024-06-10 falls in 2024-W24 while 2023-01-01 gives 2023-W00.
  const std::string week_sql =
      "SELECT strftime('%Y-W%W', completed_at / 1000, 'unixepoch', 'localtime'), COUNT(*)\n"
      "FROM phase_plans\nWHERE project_id = ?1\nAND completed_at IS NOT NULL\n"
      "AND (?2 IS NULL OR completed_at >= ?2)\nGROUP BY 1\nORDER BY 1";
  r = for_each_labelled_row(db, week_sql, project_id, *window_start,
                            [&](std::string week, const store::Statement& s) -> Result<void> {
                              auto count = s.checked_int64(1);
                              if (!count) return fail(count.error());
                              data.milestone_velocity.push_back({std::move(week), *count});
                              return {};
                            });
  if (!r) return fail(r.error());
  return data;
}

}  // namespace project_ref

namespace daily_ref {

// Takes the first and last local day as ?1 and ?2, both inclusive, and the update time as ?3.
// Dates compare correctly as text because YYYY-MM-DD sorts in calendar order, and sessions without
// a start time fail the BETWEEN. The top project is the one with the most sessions, not tokens,
// with ties going to the smaller id. The LEFT JOIN keeps days whose sessions have no project, with
// a NULL top project. Days without sessions get no row, and the INSERT itself does not clear
// earlier rows.
constexpr std::string_view kRebuild =
    "INSERT INTO daily_activity (date, session_count, token_total, top_project_id, updated_at) "
    "WITH session_days AS ("
    " SELECT date(started_at / 1000, 'unixepoch', 'localtime') AS date,"
    " project_id,"
    " COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0)"
    " + COALESCE(cache_creation_tokens, 0) AS token_total"
    " FROM sessions"
    " WHERE date(started_at / 1000, 'unixepoch', 'localtime') BETWEEN ?1 AND ?2"
    "), day_totals AS ("
    " SELECT date, COUNT(*) AS session_count, COALESCE(SUM(token_total), 0) AS token_total"
    " FROM session_days"
    " GROUP BY date"
    "), project_rank AS ("
    " SELECT date, project_id, COUNT(*) AS project_session_count,"
    " ROW_NUMBER() OVER ("
    " PARTITION BY date"
    " ORDER BY COUNT(*) DESC, project_id ASC"
    " ) AS row_number"
    " FROM session_days"
    " WHERE project_id IS NOT NULL"
    " GROUP BY date, project_id"
    ") "
    "SELECT day_totals.date, day_totals.session_count, day_totals.token_total, project_rank.project_id, ?3 "
    "FROM day_totals "
    "LEFT JOIN project_rank"
    " ON project_rank.date = day_totals.date"
    " AND project_rank.row_number = 1";

}  // namespace daily_ref

}  // namespace vesk::testing::reference
