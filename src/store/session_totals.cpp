// Session totals: the rebuild (one pass folded in C++; the same result as the rebuild text) and the trigger
// suspension around bulk changes.
#include "store/session_totals.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace vesk::store::session_totals {

const std::string_view kRebuildSql = R"sql(
DELETE FROM session_source_totals;
INSERT INTO session_source_totals (source, sessions, unmatched_sessions)
SELECT source, COUNT(*), SUM(project_id IS NULL)
FROM sessions
GROUP BY source;
DELETE FROM session_project_totals;
INSERT INTO session_project_totals (project_id, source, sessions, dated_sessions, dated_tokens, odd_tokens)
SELECT project_id, source, COUNT(*), SUM(started_at IS NOT NULL AND local_day IS NOT NULL), SUM(CASE WHEN started_at IS NOT NULL AND local_day IS NOT NULL THEN COALESCE(k, 0) ELSE 0 END), SUM(started_at IS NOT NULL AND local_day IS NOT NULL AND k IS NULL)
FROM (SELECT project_id, source, started_at, local_day, CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT project_id, source, started_at, local_day, COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS t FROM sessions WHERE project_id IS NOT NULL))
GROUP BY project_id, source;
DELETE FROM session_day_totals;
INSERT INTO session_day_totals (local_day, source, sessions, tokens, odd_tokens, unmatched_sessions, unmatched_tokens)
SELECT local_day, source, COUNT(*), SUM(COALESCE(k, 0)), SUM(k IS NULL), SUM(project_id IS NULL), SUM(CASE WHEN project_id IS NULL THEN COALESCE(k, 0) ELSE 0 END)
FROM (SELECT local_day, source, project_id, started_at, CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT local_day, source, project_id, started_at, COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS t FROM sessions WHERE started_at IS NOT NULL AND local_day IS NOT NULL))
GROUP BY local_day, source;
DELETE FROM session_hour_totals;
INSERT INTO session_hour_totals (source, local_hour, local_wday, sessions, unmatched_sessions)
SELECT source, local_hour, local_wday, COUNT(*), SUM(project_id IS NULL)
FROM sessions WHERE started_at IS NOT NULL AND local_hour IS NOT NULL AND local_wday IS NOT NULL
GROUP BY source, local_hour, local_wday;
DELETE FROM session_project_day_totals;
INSERT INTO session_project_day_totals (project_id, source, local_day, sessions, tokens, odd_tokens, duration_sum, duration_count, odd_durations)
SELECT project_id, source, local_day, COUNT(*), SUM(COALESCE(k, 0)), SUM(k IS NULL), SUM(COALESCE(kd, 0)), SUM(d IS NOT NULL), SUM(d IS NOT NULL AND kd IS NULL)
FROM (SELECT project_id, source, local_day, started_at, CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k, CASE WHEN typeof(d) = 'integer' AND d >= 0 AND d < 1099511627776 THEN d END AS kd, d FROM (SELECT project_id, source, local_day, started_at, COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS t, duration_ms AS d FROM sessions WHERE project_id IS NOT NULL AND started_at IS NOT NULL AND local_day IS NOT NULL))
GROUP BY project_id, source, local_day;
)sql";

namespace {

// Each session once, with the kept token total and duration (NULL when odd) classified by SQLite itself, exactly
// as the triggers and kRebuildSql classify them. Read through the start cover index, which holds every column.
constexpr std::string_view kPassSql =
    "SELECT source, project_id, started_at IS NOT NULL AND local_day IS NOT NULL, local_day,\n"
    "started_at IS NOT NULL AND local_hour IS NOT NULL AND local_wday IS NOT NULL, local_hour, local_wday,\n"
    "CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END, d IS NOT NULL,\n"
    "CASE WHEN typeof(d) = 'integer' AND d >= 0 AND d < 1099511627776 THEN d END\n"
    "FROM (SELECT source, project_id, started_at, local_day, local_hour, local_wday, COALESCE(tokens_in, 0) + "
    "COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS t, "
    "duration_ms AS d FROM sessions)";

struct SourceRow {
  std::int64_t sessions = 0, unmatched = 0;
};
struct ProjectRow {
  std::int64_t sessions = 0, dated = 0, dated_tokens = 0, odd = 0;
};
struct DayRow {
  std::int64_t sessions = 0, tokens = 0, odd = 0, unmatched = 0, unmatched_tokens = 0;
};
struct HourRow {
  std::int64_t sessions = 0, unmatched = 0;
};
struct ProjectDayRow {
  std::int64_t sessions = 0, tokens = 0, odd = 0, duration_sum = 0, duration_count = 0, odd_durations = 0;
};

struct Totals {
  std::map<std::string, SourceRow> sources;
  std::map<std::pair<std::string, std::string>, ProjectRow> projects;
  std::map<std::pair<std::string, std::string>, DayRow> days;
  std::map<std::tuple<std::string, std::int64_t, std::int64_t>, HourRow> hours;
  std::map<std::tuple<std::string, std::string, std::string>, ProjectDayRow> project_days;
};

Result<void> fold_row(const Statement& row, Totals& t) {
  auto source = row.checked_text(0);
  if (!source) return fail(source.error());
  auto project = row.checked_optional_text(1);
  if (!project) return fail(project.error());
  const bool dated = row.int64(2) != 0;
  const bool hourly = row.int64(4) != 0;
  const std::optional<std::int64_t> kept = row.optional_int64(7);
  const bool has_duration = row.int64(8) != 0;
  const std::optional<std::int64_t> kept_duration = row.optional_int64(9);
  const std::int64_t tokens = kept.value_or(0);
  const bool odd = !kept.has_value();

  SourceRow& s = t.sources[*source];
  ++s.sessions;
  if (!*project) ++s.unmatched;
  if (*project) {
    ProjectRow& p = t.projects[{**project, *source}];
    ++p.sessions;
    if (dated) {
      ++p.dated;
      p.dated_tokens += tokens;
      if (odd) ++p.odd;
    }
  }
  if (dated) {
    auto day = row.checked_text(3);
    if (!day) return fail(day.error());
    DayRow& d = t.days[{*day, *source}];
    ++d.sessions;
    d.tokens += tokens;
    if (odd) ++d.odd;
    if (!*project) {
      ++d.unmatched;
      d.unmatched_tokens += tokens;
    } else {
      ProjectDayRow& pd = t.project_days[{**project, *source, *day}];
      ++pd.sessions;
      pd.tokens += tokens;
      if (odd) ++pd.odd;
      pd.duration_sum += kept_duration.value_or(0);
      if (has_duration) ++pd.duration_count;
      if (has_duration && !kept_duration) ++pd.odd_durations;
    }
  }
  if (hourly) {
    auto hour = row.checked_int64(5);
    if (!hour) return fail(hour.error());
    auto wday = row.checked_int64(6);
    if (!wday) return fail(wday.error());
    HourRow& h = t.hours[{*source, *hour, *wday}];
    ++h.sessions;
    if (!*project) ++h.unmatched;
  }
  return {};
}

// Runs `insert` once per entry of `rows` after `bind(stmt, entry)`.
template <class Rows, class Bind>
Result<void> insert_all(Connection& db, std::string_view sql, const Rows& rows, Bind bind) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  for (const auto& entry : rows) {
    stmt->reset();
    bind(*stmt, entry);
    if (auto r = stmt->run(); !r) return r;
  }
  return {};
}

}  // namespace

Result<void> rebuild(Connection& db) {
  // One pass folded here instead of kRebuildSql's five grouped statements (five sorts of every session).
  Totals t;
  {
    auto pass = db.prepare(kPassSql);
    if (!pass) return fail(pass.error());
    for (;;) {
      auto more = pass->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      if (auto r = fold_row(*pass, t); !r) return r;
    }
  }
  for (std::string_view table : {"session_source_totals", "session_project_totals", "session_day_totals",
                                 "session_hour_totals", "session_project_day_totals"}) {
    if (auto r = db.exec("DELETE FROM " + std::string(table)); !r) return r;
  }
  auto r = insert_all(
      db, "INSERT INTO session_source_totals VALUES (?1, ?2, ?3)", t.sources,
      [](Statement& s, const auto& e) { s.bind(1, e.first).bind(2, e.second.sessions).bind(3, e.second.unmatched); });
  if (!r) return r;
  r = insert_all(db, "INSERT INTO session_project_totals VALUES (?1, ?2, ?3, ?4, ?5, ?6)", t.projects,
                 [](Statement& s, const auto& e) {
                   s.bind(1, e.first.first).bind(2, e.first.second).bind(3, e.second.sessions);
                   s.bind(4, e.second.dated).bind(5, e.second.dated_tokens).bind(6, e.second.odd);
                 });
  if (!r) return r;
  r = insert_all(db, "INSERT INTO session_day_totals VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", t.days,
                 [](Statement& s, const auto& e) {
                   s.bind(1, e.first.first).bind(2, e.first.second).bind(3, e.second.sessions);
                   s.bind(4, e.second.tokens).bind(5, e.second.odd).bind(6, e.second.unmatched);
                   s.bind(7, e.second.unmatched_tokens);
                 });
  if (!r) return r;
  r = insert_all(db, "INSERT INTO session_hour_totals VALUES (?1, ?2, ?3, ?4, ?5)", t.hours,
                 [](Statement& s, const auto& e) {
                   s.bind(1, std::get<0>(e.first)).bind(2, std::get<1>(e.first)).bind(3, std::get<2>(e.first));
                   s.bind(4, e.second.sessions).bind(5, e.second.unmatched);
                 });
  if (!r) return r;
  return insert_all(db, "INSERT INTO session_project_day_totals VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                    t.project_days, [](Statement& s, const auto& e) {
                      s.bind(1, std::get<0>(e.first)).bind(2, std::get<1>(e.first)).bind(3, std::get<2>(e.first));
                      s.bind(4, e.second.sessions).bind(5, e.second.tokens).bind(6, e.second.odd);
                      s.bind(7, e.second.duration_sum).bind(8, e.second.duration_count).bind(9, e.second.odd_durations);
                    });
}

Result<SchemaDefinitions> suspend(Connection& db) {
  return suspend_triggers(db, "sessions");
}

Result<void> resume(Connection& db, const SchemaDefinitions& triggers) {
  if (auto r = rebuild(db); !r) return r;
  // The change count's own triggers were off too: the bulk change counts as one change.
  if (auto r = db.exec("UPDATE session_changes SET generation = generation + 1"); !r) return r;
  return restore_schema(db, triggers);
}

}  // namespace vesk::store::session_totals
