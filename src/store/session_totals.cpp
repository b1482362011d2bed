// Session totals: the rebuild text and the trigger suspension around bulk changes.
#include "store/session_totals.h"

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

Result<void> rebuild(Connection& db) {
  return db.exec(kRebuildSql);
}

Result<SchemaDefinitions> suspend(Connection& db) {
  return suspend_triggers(db, "sessions");
}

Result<void> resume(Connection& db, const SchemaDefinitions& triggers) {
  if (auto r = rebuild(db); !r) return r;
  return restore_schema(db, triggers);
}

}  // namespace vesk::store::session_totals
