// Project detail reads: milestone grouping, the phase panel and the project's session page.
#include "sessions/project_detail.h"

#include <utility>

#include "sessions/session_sort.h"

namespace vesk::sessions::project_detail {

namespace {

// Reads one page of a project's sessions together with the project's session count. The sort and
// direction are resolved before any SQL runs; then one statement counts and a second, built from
// the resolved texts, fetches the rows, which read_project_row turns into records. Both statements
// filter by the same project id, so the total covers the rows that the pages run over.
constexpr std::string_view kProjectTokenTotal =
    "COALESCE(tokens_in, 0)\n+ COALESCE(tokens_out, 0)\n+ COALESCE(cache_read_tokens, 0)\n+ "
    "COALESCE(cache_creation_tokens, 0)";

// Pairs of a sort key and its SQL expression. COALESCE makes a missing number sort as 0, so a
// session without a start time sorts as if it began at the epoch.
constexpr std::string_view kProjectSortTable[][2] = {
    {"startedAt", "COALESCE(started_at, 0)"},   {"source", "source"},
    {"tokensIn", "COALESCE(tokens_in, 0)"},     {"tokensOut", "COALESCE(tokens_out, 0)"},
    {"durationMs", "COALESCE(duration_ms, 0)"}, {"tokenTotal", kProjectTokenTotal},
    {"messageCount", "message_count"},
};

// Columns are taken by position: 0 to 2 texts, 3 to 5 optional integers, 6 to 9 integers, 10 the
// model. A column added to the select list shifts these numbers and the order of the pointer
// arrays.
Result<ProjectSessionRow> read_project_row(const store::Statement& stmt) {
  ProjectSessionRow row;
  std::string* texts[] = {&row.id, &row.source, &row.source_path};
  for (int i = 0; i < 3; ++i) {
    auto v = stmt.checked_text(i);
    if (!v) return fail(v.error());
    *texts[i] = std::move(*v);
  }
  std::optional<std::int64_t>* optional_ints[] = {&row.started_at, &row.ended_at, &row.duration_ms};
  for (int i = 0; i < 3; ++i) {
    auto v = stmt.checked_optional_int64(3 + i);
    if (!v) return fail(v.error());
    *optional_ints[i] = *v;
  }
  // The token columns can be read as plain integers because the select wraps each of them in
  // COALESCE.
  std::int64_t* ints[] = {&row.message_count, &row.tokens_in, &row.tokens_out, &row.token_total};
  for (int i = 0; i < 4; ++i) {
    auto v = stmt.checked_int64(6 + i);
    if (!v) return fail(v.error());
    *ints[i] = *v;
  }
  auto model = stmt.checked_optional_text(10);
  if (!model) return fail(model.error());
  row.model = std::move(*model);
  return row;
}

}  // namespace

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

  auto count = db.prepare("SELECT COUNT(*) FROM sessions WHERE project_id = ?1");
  if (!count) return fail(count.error());
  count->bind(1, project_id);
  auto counted = count->step();
  if (!counted) return fail(counted.error());
  // COUNT(*) gives one row even for a project without sessions, so a missing row is an error and
  // not a total of 0.
  if (!*counted) return fail(AppError::store("Query returned no rows"));
  auto total = count->checked_int64(0);
  if (!total) return fail(total.error());
  result.total = *total;

  std::string sql =
      "SELECT id,\nsource,\nsource_path,\nstarted_at,\nended_at,\nduration_ms,\nmessage_count,\n"
      "COALESCE(tokens_in, 0),\nCOALESCE(tokens_out, 0),\n";
  sql.append(kProjectTokenTotal).append(",\nmodel\nFROM sessions\nWHERE project_id = ?1\nORDER BY ");
  // The id as last sort key gives rows with equal values a fixed order. Without it LIMIT and
  // OFFSET could show such a row on two pages or on none.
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

}  // namespace vesk::sessions::project_detail
