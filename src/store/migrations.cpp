// The migration texts and the runner. The texts are a stored format: a released migration never changes,
// a change to the schema is a new migration at the end of the list.
#include "store/migrations.h"

#include <string>

namespace vesk::store {

// The entry at index k takes a database from version k to k + 1, so the order is part of the
// format and the numbers in the comments below are index plus one. In migration 9 the update
// trigger first adds the old row negated, then the new row: when a session's tokens go from 100 to
// 150, its day total gets -1 session and -100 tokens, then +1 and +150, a net change of 50 tokens.
// Rows left with zero sessions are deleted last, after both steps, so a session that stays in its
// group does not lose the group's row midway.
const std::array<std::string_view, 12> kMigrations = {
    // 1: the settings row.
    R"sql(
CREATE TABLE IF NOT EXISTS settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  scan_roots_json TEXT NOT NULL,
  hidden_project_ids_json TEXT NOT NULL,
  autostart_enabled INTEGER NOT NULL DEFAULT 0,
  tray_bar_max_projects INTEGER NOT NULL DEFAULT 8,
  tray_bar_sort TEXT NOT NULL DEFAULT 'recent_activity',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql",
    // 2: projects, their phase plans and the scan log.
    R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  root_path TEXT NOT NULL UNIQUE,
  planning_path TEXT NOT NULL,
  current_milestone_name TEXT,
  current_milestone_index INTEGER,
  current_phase_number TEXT,
  current_phase_name TEXT,
  milestone_progress_pct REAL NOT NULL DEFAULT 0,
  next_command TEXT NOT NULL DEFAULT '/vesk-next',
  parsed_blob TEXT NOT NULL,
  parse_error TEXT,
  last_activity_at INTEGER,
  last_scanned_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS phase_plans (
  project_id TEXT NOT NULL,
  phase_number TEXT NOT NULL,
  phase_name TEXT,
  plan_number TEXT,
  plan_path TEXT NOT NULL,
  checklist_json TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE,
  UNIQUE (project_id, plan_path)
);
CREATE INDEX IF NOT EXISTS idx_phase_plans_project_id ON phase_plans(project_id);
CREATE TABLE IF NOT EXISTS scan_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT,
  root_path TEXT,
  planning_path TEXT,
  file_path TEXT,
  status TEXT NOT NULL,
  message TEXT,
  errors_json TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_scan_log_project_id_created_at ON scan_log(project_id, created_at);
CREATE INDEX IF NOT EXISTS idx_scan_log_root_path_created_at ON scan_log(root_path, created_at);
)sql",
    // 3: sessions and the per-file index state.
    R"sql(
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  source TEXT NOT NULL CHECK (source IN ('claude', 'codex')),
  source_path TEXT NOT NULL,
  source_session_id TEXT,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  cwd TEXT,
  started_at INTEGER,
  ended_at INTEGER,
  duration_ms INTEGER,
  message_count INTEGER NOT NULL DEFAULT 0,
  tokens_in INTEGER,
  tokens_out INTEGER,
  model TEXT,
  attribution_method TEXT NOT NULL DEFAULT 'unmatched',
  index_error TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS session_index_state (
  source_path TEXT PRIMARY KEY,
  source TEXT NOT NULL CHECK (source IN ('claude', 'codex')),
  file_size INTEGER NOT NULL DEFAULT 0,
  file_mtime INTEGER,
  last_parsed_byte_offset INTEGER NOT NULL DEFAULT 0,
  live_partial INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_sessions_project_started ON sessions(project_id, started_at);
CREATE INDEX IF NOT EXISTS idx_sessions_source_started ON sessions(source, started_at);
CREATE INDEX IF NOT EXISTS idx_sessions_unmatched_started ON sessions(started_at) WHERE project_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_sessions_started ON sessions(started_at);
)sql",
    // 4: plan completion times, cache token counts, checklist items.
    R"sql(
ALTER TABLE phase_plans ADD COLUMN completed_at INTEGER;
ALTER TABLE sessions ADD COLUMN cache_read_tokens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN cache_creation_tokens INTEGER NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS plan_items (
  project_id TEXT NOT NULL,
  plan_path TEXT NOT NULL,
  ord INTEGER NOT NULL,
  text TEXT NOT NULL,
  checked INTEGER NOT NULL CHECK (checked IN (0,1)),
  line_no INTEGER NOT NULL,
  PRIMARY KEY (project_id, plan_path, ord),
  FOREIGN KEY (project_id, plan_path) REFERENCES phase_plans(project_id, plan_path) ON DELETE CASCADE
);
)sql",
    // 5: per-day activity totals.
    R"sql(
CREATE TABLE IF NOT EXISTS daily_activity (
  date TEXT PRIMARY KEY,
  session_count INTEGER NOT NULL DEFAULT 0,
  token_total INTEGER NOT NULL DEFAULT 0,
  top_project_id TEXT,
  updated_at INTEGER NOT NULL,
  FOREIGN KEY (top_project_id) REFERENCES projects(id) ON DELETE SET NULL
);
)sql",
    // 6: the default range of the global session list.
    R"sql(
ALTER TABLE settings ADD COLUMN global_sessions_default_range TEXT NOT NULL DEFAULT '7d';
)sql",
    // 7: project ids hidden from the tray only.
    R"sql(
ALTER TABLE settings ADD COLUMN tray_hidden_project_ids_json TEXT NOT NULL DEFAULT '[]';
)sql",
    // 8: the dashboard reads' columns and indexes. The local calendar fields of a start are stored because SQLite
    // allows no 'localtime' in a generated column or an index; they are filled by the writers and re-derived at
    // start-up when the zone recorded in local_time_zone is not the current one (the empty table included).
    // The covering indexes hold the four token columns rather than token_total: SQLite 3.40 reads a virtual
    // column from the table row even when an index holds it, so token_total serves the token sorts only.
    R"sql(
ALTER TABLE sessions ADD COLUMN local_day TEXT;
ALTER TABLE sessions ADD COLUMN local_hour INTEGER;
ALTER TABLE sessions ADD COLUMN local_wday INTEGER;
ALTER TABLE sessions ADD COLUMN token_total INTEGER GENERATED ALWAYS AS (
  COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0)
) VIRTUAL;
CREATE TABLE IF NOT EXISTS local_time_zone (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  zone TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
DROP INDEX IF EXISTS idx_sessions_started;
DROP INDEX IF EXISTS idx_sessions_source_started;
DROP INDEX IF EXISTS idx_sessions_project_started;
DROP INDEX IF EXISTS idx_sessions_unmatched_started;
CREATE INDEX idx_sessions_started_cover ON sessions(started_at, source, project_id, local_day, local_hour, local_wday,
  tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens, duration_ms);
CREATE INDEX idx_sessions_project_cover ON sessions(project_id, started_at, source, local_day, local_hour, local_wday,
  tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens, duration_ms);
CREATE INDEX idx_sessions_recent ON sessions(COALESCE(started_at, 0) DESC, id);
CREATE INDEX idx_sessions_project_recent ON sessions(project_id, COALESCE(started_at, 0) DESC, id);
CREATE INDEX idx_sessions_unmatched_started ON sessions(COALESCE(started_at, 0) DESC, id, started_at, source, local_day,
  local_hour, local_wday, tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens, duration_ms)
  WHERE project_id IS NULL;
CREATE INDEX idx_sessions_token_total ON sessions(token_total DESC, id);
CREATE INDEX idx_sessions_project_token_total ON sessions(project_id, token_total DESC, id);
)sql",
    // 9: session totals per (local day, source), (source, local hour, weekday), (project, source) and (project,
    // source, local day), kept in step by triggers on sessions, so the unfiltered and source-only charts and the
    // portfolio counts read hundreds of rows. A token sum or duration that is not a small non-negative integer is
    // counted as odd, never added: the readers answer from the sessions themselves when a total they need has one.
    // The text is session_measures::migration_sql() as it was generated then (1099511627776 is its kKeptLimit,
    // 2^40); a test holds the two equal.
    R"sql(
CREATE TABLE session_source_totals (
  source TEXT NOT NULL,
  sessions INTEGER NOT NULL,
  unmatched_sessions INTEGER NOT NULL,
  PRIMARY KEY (source)
) WITHOUT ROWID;
CREATE TABLE session_project_totals (
  project_id TEXT NOT NULL,
  source TEXT NOT NULL,
  sessions INTEGER NOT NULL,
  dated_sessions INTEGER NOT NULL,
  dated_tokens INTEGER NOT NULL,
  odd_tokens INTEGER NOT NULL,
  PRIMARY KEY (project_id, source)
) WITHOUT ROWID;
CREATE TABLE session_day_totals (
  local_day TEXT NOT NULL,
  source TEXT NOT NULL,
  sessions INTEGER NOT NULL,
  tokens INTEGER NOT NULL,
  odd_tokens INTEGER NOT NULL,
  unmatched_sessions INTEGER NOT NULL,
  unmatched_tokens INTEGER NOT NULL,
  PRIMARY KEY (local_day, source)
) WITHOUT ROWID;
CREATE TABLE session_hour_totals (
  source TEXT NOT NULL,
  local_hour INTEGER NOT NULL,
  local_wday INTEGER NOT NULL,
  sessions INTEGER NOT NULL,
  unmatched_sessions INTEGER NOT NULL,
  PRIMARY KEY (source, local_hour, local_wday)
) WITHOUT ROWID;
CREATE TABLE session_project_day_totals (
  project_id TEXT NOT NULL,
  source TEXT NOT NULL,
  local_day TEXT NOT NULL,
  sessions INTEGER NOT NULL,
  tokens INTEGER NOT NULL,
  odd_tokens INTEGER NOT NULL,
  duration_sum INTEGER NOT NULL,
  duration_count INTEGER NOT NULL,
  odd_durations INTEGER NOT NULL,
  PRIMARY KEY (project_id, source, local_day)
) WITHOUT ROWID;
CREATE TRIGGER sessions_totals_insert AFTER INSERT ON sessions BEGIN
INSERT INTO session_source_totals (source, sessions, unmatched_sessions)
SELECT NEW.source, 1, NEW.project_id IS NULL
WHERE 1
ON CONFLICT (source) DO UPDATE SET sessions = sessions + excluded.sessions, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions;
INSERT INTO session_project_totals (project_id, source, sessions, dated_sessions, dated_tokens, odd_tokens)
SELECT NEW.project_id, NEW.source, 1, NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL, CASE WHEN NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL THEN COALESCE(k, 0) ELSE 0 END, NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL AND k IS NULL
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT COALESCE(NEW.tokens_in, 0) + COALESCE(NEW.tokens_out, 0) + COALESCE(NEW.cache_read_tokens, 0) + COALESCE(NEW.cache_creation_tokens, 0) AS t))
WHERE NEW.project_id IS NOT NULL
ON CONFLICT (project_id, source) DO UPDATE SET sessions = sessions + excluded.sessions, dated_sessions = dated_sessions + excluded.dated_sessions, dated_tokens = dated_tokens + excluded.dated_tokens, odd_tokens = odd_tokens + excluded.odd_tokens;
INSERT INTO session_day_totals (local_day, source, sessions, tokens, odd_tokens, unmatched_sessions, unmatched_tokens)
SELECT NEW.local_day, NEW.source, 1, COALESCE(k, 0), k IS NULL, NEW.project_id IS NULL, CASE WHEN NEW.project_id IS NULL THEN COALESCE(k, 0) ELSE 0 END
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT COALESCE(NEW.tokens_in, 0) + COALESCE(NEW.tokens_out, 0) + COALESCE(NEW.cache_read_tokens, 0) + COALESCE(NEW.cache_creation_tokens, 0) AS t))
WHERE NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL
ON CONFLICT (local_day, source) DO UPDATE SET sessions = sessions + excluded.sessions, tokens = tokens + excluded.tokens, odd_tokens = odd_tokens + excluded.odd_tokens, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions, unmatched_tokens = unmatched_tokens + excluded.unmatched_tokens;
INSERT INTO session_hour_totals (source, local_hour, local_wday, sessions, unmatched_sessions)
SELECT NEW.source, NEW.local_hour, NEW.local_wday, 1, NEW.project_id IS NULL
WHERE NEW.started_at IS NOT NULL AND NEW.local_hour IS NOT NULL AND NEW.local_wday IS NOT NULL
ON CONFLICT (source, local_hour, local_wday) DO UPDATE SET sessions = sessions + excluded.sessions, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions;
INSERT INTO session_project_day_totals (project_id, source, local_day, sessions, tokens, odd_tokens, duration_sum, duration_count, odd_durations)
SELECT NEW.project_id, NEW.source, NEW.local_day, 1, COALESCE(k, 0), k IS NULL, COALESCE(kd, 0), d IS NOT NULL, d IS NOT NULL AND kd IS NULL
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k, CASE WHEN typeof(d) = 'integer' AND d >= 0 AND d < 1099511627776 THEN d END AS kd, d FROM (SELECT COALESCE(NEW.tokens_in, 0) + COALESCE(NEW.tokens_out, 0) + COALESCE(NEW.cache_read_tokens, 0) + COALESCE(NEW.cache_creation_tokens, 0) AS t, NEW.duration_ms AS d))
WHERE NEW.project_id IS NOT NULL AND NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL
ON CONFLICT (project_id, source, local_day) DO UPDATE SET sessions = sessions + excluded.sessions, tokens = tokens + excluded.tokens, odd_tokens = odd_tokens + excluded.odd_tokens, duration_sum = duration_sum + excluded.duration_sum, duration_count = duration_count + excluded.duration_count, odd_durations = odd_durations + excluded.odd_durations;
END;
CREATE TRIGGER sessions_totals_delete AFTER DELETE ON sessions BEGIN
INSERT INTO session_source_totals (source, sessions, unmatched_sessions)
SELECT OLD.source, -1, -(OLD.project_id IS NULL)
WHERE 1
ON CONFLICT (source) DO UPDATE SET sessions = sessions + excluded.sessions, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions;
INSERT INTO session_project_totals (project_id, source, sessions, dated_sessions, dated_tokens, odd_tokens)
SELECT OLD.project_id, OLD.source, -1, -(OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL), -(CASE WHEN OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL THEN COALESCE(k, 0) ELSE 0 END), -(OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL AND k IS NULL)
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT COALESCE(OLD.tokens_in, 0) + COALESCE(OLD.tokens_out, 0) + COALESCE(OLD.cache_read_tokens, 0) + COALESCE(OLD.cache_creation_tokens, 0) AS t))
WHERE OLD.project_id IS NOT NULL
ON CONFLICT (project_id, source) DO UPDATE SET sessions = sessions + excluded.sessions, dated_sessions = dated_sessions + excluded.dated_sessions, dated_tokens = dated_tokens + excluded.dated_tokens, odd_tokens = odd_tokens + excluded.odd_tokens;
INSERT INTO session_day_totals (local_day, source, sessions, tokens, odd_tokens, unmatched_sessions, unmatched_tokens)
SELECT OLD.local_day, OLD.source, -1, -(COALESCE(k, 0)), -(k IS NULL), -(OLD.project_id IS NULL), -(CASE WHEN OLD.project_id IS NULL THEN COALESCE(k, 0) ELSE 0 END)
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT COALESCE(OLD.tokens_in, 0) + COALESCE(OLD.tokens_out, 0) + COALESCE(OLD.cache_read_tokens, 0) + COALESCE(OLD.cache_creation_tokens, 0) AS t))
WHERE OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL
ON CONFLICT (local_day, source) DO UPDATE SET sessions = sessions + excluded.sessions, tokens = tokens + excluded.tokens, odd_tokens = odd_tokens + excluded.odd_tokens, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions, unmatched_tokens = unmatched_tokens + excluded.unmatched_tokens;
INSERT INTO session_hour_totals (source, local_hour, local_wday, sessions, unmatched_sessions)
SELECT OLD.source, OLD.local_hour, OLD.local_wday, -1, -(OLD.project_id IS NULL)
WHERE OLD.started_at IS NOT NULL AND OLD.local_hour IS NOT NULL AND OLD.local_wday IS NOT NULL
ON CONFLICT (source, local_hour, local_wday) DO UPDATE SET sessions = sessions + excluded.sessions, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions;
INSERT INTO session_project_day_totals (project_id, source, local_day, sessions, tokens, odd_tokens, duration_sum, duration_count, odd_durations)
SELECT OLD.project_id, OLD.source, OLD.local_day, -1, -(COALESCE(k, 0)), -(k IS NULL), -(COALESCE(kd, 0)), -(d IS NOT NULL), -(d IS NOT NULL AND kd IS NULL)
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k, CASE WHEN typeof(d) = 'integer' AND d >= 0 AND d < 1099511627776 THEN d END AS kd, d FROM (SELECT COALESCE(OLD.tokens_in, 0) + COALESCE(OLD.tokens_out, 0) + COALESCE(OLD.cache_read_tokens, 0) + COALESCE(OLD.cache_creation_tokens, 0) AS t, OLD.duration_ms AS d))
WHERE OLD.project_id IS NOT NULL AND OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL
ON CONFLICT (project_id, source, local_day) DO UPDATE SET sessions = sessions + excluded.sessions, tokens = tokens + excluded.tokens, odd_tokens = odd_tokens + excluded.odd_tokens, duration_sum = duration_sum + excluded.duration_sum, duration_count = duration_count + excluded.duration_count, odd_durations = odd_durations + excluded.odd_durations;
DELETE FROM session_source_totals WHERE source = OLD.source AND sessions = 0;
DELETE FROM session_project_totals WHERE project_id = OLD.project_id AND source = OLD.source AND sessions = 0;
DELETE FROM session_day_totals WHERE local_day = OLD.local_day AND source = OLD.source AND sessions = 0;
DELETE FROM session_hour_totals WHERE source = OLD.source AND local_hour = OLD.local_hour AND local_wday = OLD.local_wday AND sessions = 0;
DELETE FROM session_project_day_totals WHERE project_id = OLD.project_id AND source = OLD.source AND local_day = OLD.local_day AND sessions = 0;
END;
CREATE TRIGGER sessions_totals_update AFTER UPDATE OF source, project_id, started_at, local_day, local_hour, local_wday, tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens, duration_ms ON sessions
WHEN OLD.source IS NOT NEW.source OR OLD.project_id IS NOT NEW.project_id OR OLD.started_at IS NOT NEW.started_at OR OLD.local_day IS NOT NEW.local_day OR OLD.local_hour IS NOT NEW.local_hour OR OLD.local_wday IS NOT NEW.local_wday OR OLD.tokens_in IS NOT NEW.tokens_in OR OLD.tokens_out IS NOT NEW.tokens_out OR OLD.cache_read_tokens IS NOT NEW.cache_read_tokens OR OLD.cache_creation_tokens IS NOT NEW.cache_creation_tokens OR OLD.duration_ms IS NOT NEW.duration_ms
BEGIN
INSERT INTO session_source_totals (source, sessions, unmatched_sessions)
SELECT OLD.source, -1, -(OLD.project_id IS NULL)
WHERE 1
ON CONFLICT (source) DO UPDATE SET sessions = sessions + excluded.sessions, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions;
INSERT INTO session_project_totals (project_id, source, sessions, dated_sessions, dated_tokens, odd_tokens)
SELECT OLD.project_id, OLD.source, -1, -(OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL), -(CASE WHEN OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL THEN COALESCE(k, 0) ELSE 0 END), -(OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL AND k IS NULL)
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT COALESCE(OLD.tokens_in, 0) + COALESCE(OLD.tokens_out, 0) + COALESCE(OLD.cache_read_tokens, 0) + COALESCE(OLD.cache_creation_tokens, 0) AS t))
WHERE OLD.project_id IS NOT NULL
ON CONFLICT (project_id, source) DO UPDATE SET sessions = sessions + excluded.sessions, dated_sessions = dated_sessions + excluded.dated_sessions, dated_tokens = dated_tokens + excluded.dated_tokens, odd_tokens = odd_tokens + excluded.odd_tokens;
INSERT INTO session_day_totals (local_day, source, sessions, tokens, odd_tokens, unmatched_sessions, unmatched_tokens)
SELECT OLD.local_day, OLD.source, -1, -(COALESCE(k, 0)), -(k IS NULL), -(OLD.project_id IS NULL), -(CASE WHEN OLD.project_id IS NULL THEN COALESCE(k, 0) ELSE 0 END)
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT COALESCE(OLD.tokens_in, 0) + COALESCE(OLD.tokens_out, 0) + COALESCE(OLD.cache_read_tokens, 0) + COALESCE(OLD.cache_creation_tokens, 0) AS t))
WHERE OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL
ON CONFLICT (local_day, source) DO UPDATE SET sessions = sessions + excluded.sessions, tokens = tokens + excluded.tokens, odd_tokens = odd_tokens + excluded.odd_tokens, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions, unmatched_tokens = unmatched_tokens + excluded.unmatched_tokens;
INSERT INTO session_hour_totals (source, local_hour, local_wday, sessions, unmatched_sessions)
SELECT OLD.source, OLD.local_hour, OLD.local_wday, -1, -(OLD.project_id IS NULL)
WHERE OLD.started_at IS NOT NULL AND OLD.local_hour IS NOT NULL AND OLD.local_wday IS NOT NULL
ON CONFLICT (source, local_hour, local_wday) DO UPDATE SET sessions = sessions + excluded.sessions, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions;
INSERT INTO session_project_day_totals (project_id, source, local_day, sessions, tokens, odd_tokens, duration_sum, duration_count, odd_durations)
SELECT OLD.project_id, OLD.source, OLD.local_day, -1, -(COALESCE(k, 0)), -(k IS NULL), -(COALESCE(kd, 0)), -(d IS NOT NULL), -(d IS NOT NULL AND kd IS NULL)
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k, CASE WHEN typeof(d) = 'integer' AND d >= 0 AND d < 1099511627776 THEN d END AS kd, d FROM (SELECT COALESCE(OLD.tokens_in, 0) + COALESCE(OLD.tokens_out, 0) + COALESCE(OLD.cache_read_tokens, 0) + COALESCE(OLD.cache_creation_tokens, 0) AS t, OLD.duration_ms AS d))
WHERE OLD.project_id IS NOT NULL AND OLD.started_at IS NOT NULL AND OLD.local_day IS NOT NULL
ON CONFLICT (project_id, source, local_day) DO UPDATE SET sessions = sessions + excluded.sessions, tokens = tokens + excluded.tokens, odd_tokens = odd_tokens + excluded.odd_tokens, duration_sum = duration_sum + excluded.duration_sum, duration_count = duration_count + excluded.duration_count, odd_durations = odd_durations + excluded.odd_durations;
INSERT INTO session_source_totals (source, sessions, unmatched_sessions)
SELECT NEW.source, 1, NEW.project_id IS NULL
WHERE 1
ON CONFLICT (source) DO UPDATE SET sessions = sessions + excluded.sessions, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions;
INSERT INTO session_project_totals (project_id, source, sessions, dated_sessions, dated_tokens, odd_tokens)
SELECT NEW.project_id, NEW.source, 1, NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL, CASE WHEN NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL THEN COALESCE(k, 0) ELSE 0 END, NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL AND k IS NULL
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT COALESCE(NEW.tokens_in, 0) + COALESCE(NEW.tokens_out, 0) + COALESCE(NEW.cache_read_tokens, 0) + COALESCE(NEW.cache_creation_tokens, 0) AS t))
WHERE NEW.project_id IS NOT NULL
ON CONFLICT (project_id, source) DO UPDATE SET sessions = sessions + excluded.sessions, dated_sessions = dated_sessions + excluded.dated_sessions, dated_tokens = dated_tokens + excluded.dated_tokens, odd_tokens = odd_tokens + excluded.odd_tokens;
INSERT INTO session_day_totals (local_day, source, sessions, tokens, odd_tokens, unmatched_sessions, unmatched_tokens)
SELECT NEW.local_day, NEW.source, 1, COALESCE(k, 0), k IS NULL, NEW.project_id IS NULL, CASE WHEN NEW.project_id IS NULL THEN COALESCE(k, 0) ELSE 0 END
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT COALESCE(NEW.tokens_in, 0) + COALESCE(NEW.tokens_out, 0) + COALESCE(NEW.cache_read_tokens, 0) + COALESCE(NEW.cache_creation_tokens, 0) AS t))
WHERE NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL
ON CONFLICT (local_day, source) DO UPDATE SET sessions = sessions + excluded.sessions, tokens = tokens + excluded.tokens, odd_tokens = odd_tokens + excluded.odd_tokens, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions, unmatched_tokens = unmatched_tokens + excluded.unmatched_tokens;
INSERT INTO session_hour_totals (source, local_hour, local_wday, sessions, unmatched_sessions)
SELECT NEW.source, NEW.local_hour, NEW.local_wday, 1, NEW.project_id IS NULL
WHERE NEW.started_at IS NOT NULL AND NEW.local_hour IS NOT NULL AND NEW.local_wday IS NOT NULL
ON CONFLICT (source, local_hour, local_wday) DO UPDATE SET sessions = sessions + excluded.sessions, unmatched_sessions = unmatched_sessions + excluded.unmatched_sessions;
INSERT INTO session_project_day_totals (project_id, source, local_day, sessions, tokens, odd_tokens, duration_sum, duration_count, odd_durations)
SELECT NEW.project_id, NEW.source, NEW.local_day, 1, COALESCE(k, 0), k IS NULL, COALESCE(kd, 0), d IS NOT NULL, d IS NOT NULL AND kd IS NULL
FROM (SELECT CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k, CASE WHEN typeof(d) = 'integer' AND d >= 0 AND d < 1099511627776 THEN d END AS kd, d FROM (SELECT COALESCE(NEW.tokens_in, 0) + COALESCE(NEW.tokens_out, 0) + COALESCE(NEW.cache_read_tokens, 0) + COALESCE(NEW.cache_creation_tokens, 0) AS t, NEW.duration_ms AS d))
WHERE NEW.project_id IS NOT NULL AND NEW.started_at IS NOT NULL AND NEW.local_day IS NOT NULL
ON CONFLICT (project_id, source, local_day) DO UPDATE SET sessions = sessions + excluded.sessions, tokens = tokens + excluded.tokens, odd_tokens = odd_tokens + excluded.odd_tokens, duration_sum = duration_sum + excluded.duration_sum, duration_count = duration_count + excluded.duration_count, odd_durations = odd_durations + excluded.odd_durations;
DELETE FROM session_source_totals WHERE source = OLD.source AND sessions = 0;
DELETE FROM session_project_totals WHERE project_id = OLD.project_id AND source = OLD.source AND sessions = 0;
DELETE FROM session_day_totals WHERE local_day = OLD.local_day AND source = OLD.source AND sessions = 0;
DELETE FROM session_hour_totals WHERE source = OLD.source AND local_hour = OLD.local_hour AND local_wday = OLD.local_wday AND sessions = 0;
DELETE FROM session_project_day_totals WHERE project_id = OLD.project_id AND source = OLD.source AND local_day = OLD.local_day AND sessions = 0;
END;
INSERT INTO session_source_totals (source, sessions, unmatched_sessions)
SELECT source, COUNT(*), SUM(project_id IS NULL)
FROM sessions
GROUP BY source;
INSERT INTO session_project_totals (project_id, source, sessions, dated_sessions, dated_tokens, odd_tokens)
SELECT project_id, source, COUNT(*), SUM(started_at IS NOT NULL AND local_day IS NOT NULL), SUM(CASE WHEN started_at IS NOT NULL AND local_day IS NOT NULL THEN COALESCE(k, 0) ELSE 0 END), SUM(started_at IS NOT NULL AND local_day IS NOT NULL AND k IS NULL)
FROM (SELECT project_id, source, started_at, local_day, CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT project_id, source, started_at, local_day, COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS t FROM sessions WHERE project_id IS NOT NULL))
GROUP BY project_id, source;
INSERT INTO session_day_totals (local_day, source, sessions, tokens, odd_tokens, unmatched_sessions, unmatched_tokens)
SELECT local_day, source, COUNT(*), SUM(COALESCE(k, 0)), SUM(k IS NULL), SUM(project_id IS NULL), SUM(CASE WHEN project_id IS NULL THEN COALESCE(k, 0) ELSE 0 END)
FROM (SELECT local_day, source, project_id, started_at, CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k FROM (SELECT local_day, source, project_id, started_at, COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS t FROM sessions WHERE started_at IS NOT NULL AND local_day IS NOT NULL))
GROUP BY local_day, source;
INSERT INTO session_hour_totals (source, local_hour, local_wday, sessions, unmatched_sessions)
SELECT source, local_hour, local_wday, COUNT(*), SUM(project_id IS NULL)
FROM sessions WHERE started_at IS NOT NULL AND local_hour IS NOT NULL AND local_wday IS NOT NULL
GROUP BY source, local_hour, local_wday;
INSERT INTO session_project_day_totals (project_id, source, local_day, sessions, tokens, odd_tokens, duration_sum, duration_count, odd_durations)
SELECT project_id, source, local_day, COUNT(*), SUM(COALESCE(k, 0)), SUM(k IS NULL), SUM(COALESCE(kd, 0)), SUM(d IS NOT NULL), SUM(d IS NOT NULL AND kd IS NULL)
FROM (SELECT project_id, source, local_day, started_at, CASE WHEN typeof(t) = 'integer' AND t >= 0 AND t < 1099511627776 THEN t END AS k, CASE WHEN typeof(d) = 'integer' AND d >= 0 AND d < 1099511627776 THEN d END AS kd, d FROM (SELECT project_id, source, local_day, started_at, COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS t, duration_ms AS d FROM sessions WHERE project_id IS NOT NULL AND started_at IS NOT NULL AND local_day IS NOT NULL))
GROUP BY project_id, source, local_day;
)sql",
    // 10: a count of the changes to the session figures the charts read. Readers that keep a copy of those figures
    // compare it with the count of the state they read (also across processes); bulk changes that run with the
    // triggers dropped raise it themselves (store/session_totals.h).
    R"sql(
CREATE TABLE session_changes (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  generation INTEGER NOT NULL
);
INSERT INTO session_changes (id, generation) VALUES (1, 0);
CREATE TRIGGER sessions_changes_insert AFTER INSERT ON sessions BEGIN
UPDATE session_changes SET generation = generation + 1;
END;
CREATE TRIGGER sessions_changes_update AFTER UPDATE ON sessions
WHEN OLD.source IS NOT NEW.source OR OLD.project_id IS NOT NEW.project_id OR OLD.started_at IS NOT NEW.started_at OR OLD.duration_ms IS NOT NEW.duration_ms OR OLD.local_day IS NOT NEW.local_day OR OLD.local_hour IS NOT NEW.local_hour OR OLD.local_wday IS NOT NEW.local_wday OR OLD.tokens_in IS NOT NEW.tokens_in OR OLD.tokens_out IS NOT NEW.tokens_out OR OLD.cache_read_tokens IS NOT NEW.cache_read_tokens OR OLD.cache_creation_tokens IS NOT NEW.cache_creation_tokens
BEGIN
UPDATE session_changes SET generation = generation + 1;
END;
CREATE TRIGGER sessions_changes_delete AFTER DELETE ON sessions BEGIN
UPDATE session_changes SET generation = generation + 1;
END;
)sql",
    // 11: per log file, the session its lines before the resume point hold, kept whether or not the session has a
    // project (and so a `sessions` row): a resumed pass merges its new lines into it instead of reading the file
    // again. It goes with the file's resume point: deleting the point deletes it.
    R"sql(
CREATE TABLE session_index_totals (
  source_path TEXT PRIMARY KEY REFERENCES session_index_state(source_path) ON DELETE CASCADE,
  byte_offset INTEGER NOT NULL,
  id TEXT NOT NULL,
  source_session_id TEXT,
  cwd TEXT,
  started_at INTEGER,
  ended_at INTEGER,
  message_count INTEGER NOT NULL,
  tokens_in INTEGER,
  tokens_out INTEGER,
  tokens_in_is_total INTEGER NOT NULL,
  tokens_out_is_total INTEGER NOT NULL,
  model TEXT,
  index_error TEXT
);
)sql",
    // 12: what identifies the bytes a resume point covers (the file's device, inode and status-change time in ns,
    // and a hash of the bytes before the offset), so that another file at a log's path is read from its first byte
    // instead of resumed. Existing resume points get none; each is trusted once, when its offset still ends a line,
    // and the pass stores its identity. The resume points (and their totals) of logs whose stored session holds a
    // start or end outside 2000-01-01T00:00:00Z .. 9999-12-31T23:59:59.999Z are dropped: no date can show such a
    // time, and the next index run reads those logs again from their first byte, which replaces their rows.
    R"sql(
ALTER TABLE session_index_state ADD COLUMN file_device INTEGER;
ALTER TABLE session_index_state ADD COLUMN file_inode INTEGER;
ALTER TABLE session_index_state ADD COLUMN file_change_ns INTEGER;
ALTER TABLE session_index_state ADD COLUMN offset_hash INTEGER;
DELETE FROM session_index_state WHERE source_path IN (
  SELECT source_path FROM sessions
  WHERE started_at NOT BETWEEN 946684800000 AND 253402300799999 OR ended_at NOT BETWEEN 946684800000 AND 253402300799999
  UNION ALL
  SELECT source_path FROM session_index_totals
  WHERE started_at NOT BETWEEN 946684800000 AND 253402300799999 OR ended_at NOT BETWEEN 946684800000 AND 253402300799999
);
DELETE FROM session_index_totals WHERE source_path NOT IN (SELECT source_path FROM session_index_state);
)sql",
};

namespace {

// Reads the number SQLite keeps in the database file's header, which is 0 in a newly created file
// and otherwise counts how many entries of kMigrations have been applied. It opens no transaction
// of its own, so the answer is only as firm as the caller's state: outside a transaction another
// process can change it straight afterwards, inside the write transaction it holds until commit.
// migrate_to_latest depends on this difference and calls it once in each situation.
Result<std::int64_t> read_version(Connection& db) {
  auto stmt = VESK_TRY(db.prepare("PRAGMA user_version"));
  if (!VESK_TRY(stmt.step())) return fail(AppError::store("Query returned no rows"));
  // Columns count from 0, and the version is the single column of that row. The value is handed on
  // without a range check, so negative numbers and numbers above the last migration come out of
  // here unchanged; check_migratable is what turns those into errors, and it has to run before the
  // number is used as an index into the list.
  return stmt.checked_int64(0);
}

// Refuses a version no migration starts from: one above the last (a newer program's) or a negative one.
Result<void> check_migratable(std::int64_t v) {
  if (v > kLatestSchemaVersion) {
    // The message carries both numbers, so a log line alone shows how far apart the file and the
    // program are: a database at 14 reports version 14 against latest known version 12. The
    // separate SchemaTooNew code lets a caller tell this case from other store errors without
    // comparing message text, which matters because retrying cannot help here, while it may for a
    // failed read. The negative case below passes no code of its own.
    return fail(
        AppError::store("Attempt to migrate a database with a migration number that is too high: database "
                        "version " +
                            std::to_string(v) + ", latest known version " + std::to_string(kLatestSchemaVersion),
                        AppError::Code::SchemaTooNew));
  }
  // The header field is a signed 32-bit number that any SQLite client can set, so a value below
  // zero is possible in a file. It has to stop here because the loop in migrate_to_latest starts
  // at this number and converts it to an unsigned index: -1 would become the largest std::size_t
  // value and read far outside the array, which has no bounds check on its subscript operator.
  if (v < 0) {
    // Not a version this program ever writes; refuse rather than guess which migrations are applied.
    return fail(AppError::store("invalid schema version " + std::to_string(v)));
  }
  // The empty braces make the success value of a Result that carries no data. Reaching this point
  // proves 0 <= v <= kLatestSchemaVersion, which is 0 to 12 for the present list. Both callers
  // have already dealt with the latest version before they ask, so for them success means 0 to 11,
  // and each of those is a valid index of the first migration still to run.
  return {};
}

}  // namespace

// Brings one database to the latest version, or leaves with an error before anything is committed.
// The version is looked at twice, first cheaply without a lock and then again inside the write
// transaction, and only the second reading decides what runs. All pending migrations and the new
// version number share that one transaction: a new file at 0 runs entries 0 to 11, a file at 9
// runs entries 9, 10 and 11, and both end at 12. Calling it again on a migrated database does
// nothing, so it can run at every start.
Result<void> migrate_to_latest(Connection& db) {
  // A look without a transaction first: a file at the latest version (every start but the first) costs one read.
  const std::int64_t seen = VESK_TRY(read_version(db));
  // Returning here takes no write lock, so several processes starting on an up-to-date file do not
  // have to wait for each other. Acting on this unlocked reading is sound only for this one
  // answer: versions do not go down in this code, so a database seen at the latest version needs
  // no work from this program. For a lower number the reading may already be out of date, which is
  // why it is not used to choose the migrations.
  if (seen == kLatestSchemaVersion) return {};
  // Refusing here keeps an unusable version from costing a write lock: a file at 13 or at -1 is
  // turned away after a single read and is left untouched. The latest version has returned just
  // above, so a pass means that work was pending at the time of the look, with the number between
  // 0 and 11. The same check is needed again under the lock, since this result holds only for the
  // value in seen.
  VESK_TRY(check_migratable(seen));

  // Which migrations are pending is read again under the write lock: another process (or pool) on the same file
  // may have migrated between the look and the lock, and would otherwise see its migrations run a second time.
  auto tx = VESK_TRY(Transaction::begin(db));
  // Only this reading may choose the starting point. Suppose two processes both saw 9: the first
  // takes the lock, migrates and commits 12, and the second reads 12 here once it gets the lock.
  // Had it gone on with the 9 in seen, it would run migration 10 again, whose CREATE TABLE
  // session_changes has no IF NOT EXISTS and would fail on the existing table. From here to the
  // commit no other connection can write to the file, so v stays true for the whole loop.
  const std::int64_t v = VESK_TRY(read_version(db));
  if (v == kLatestSchemaVersion) return tx.commit();
  VESK_TRY(check_migratable(v));
  // Version v means that entries 0 to v - 1 are applied, so the entry at index v is the first one
  // pending. They must run in ascending order because later texts build on earlier ones: migration
  // 11 refers to session_index_state from migration 3, and 12 adds columns to that table and reads
  // the totals table of 11. The first failing text returns its error from the function, so neither
  // the remaining texts nor the version number and the commit are reached. The cast to an unsigned
  // index relies on v not being negative.
  for (std::int64_t k = v; k < kLatestSchemaVersion; ++k) VESK_TRY(db.exec(kMigrations[static_cast<std::size_t>(k)]));
  // A fixed text (pragmas take no parameters); it must name the last migration.
  static_assert(kLatestSchemaVersion == 12 && kMigrations.size() == 12);
  // The version is stored in the database file itself and takes part in the transaction, so it
  // becomes visible together with the schema it describes. Written after a separate commit, a
  // crash in between would leave new tables under an old number, and the next start would repeat
  // migrations such as 4, whose ALTER TABLE fails on a column that exists. One write covers all
  // the steps, since no one can see the numbers in between. The assertion compares the constant
  // and the list size but cannot look into this string, so a thirteenth migration means changing
  // the number here too.
  VESK_TRY(db.exec("PRAGMA user_version = 12"));
  // Until this succeeds other connections still see the old schema and the old version. Its result
  // is the result of the whole function, so a commit that fails, on a full disk for example, is
  // reported as a failed migration even though every statement before it ran. A caller should use
  // the new tables only after it has received success from here.
  return tx.commit();
}

// The entry point for asynchronous callers, which hold a pool and not a single connection. Being
// an asio awaitable, it does no work when it is merely called: the migrations start once the
// result is awaited or spawned. The pool is taken by reference and is used only after that start,
// so it has to outlive the coroutine. Reads and writes that need the latest schema must wait for
// this to finish with success.
asio::awaitable<Result<void>> run_migrations(Pool& pool) {
  // The whole of migrate_to_latest runs as one job on one connection, which it needs: a
  // transaction belongs to the connection that began it, so the second version read, the migration
  // texts and the commit may not be spread over several. The lambda captures nothing, so it holds
  // no reference that could go stale while this coroutine is suspended. A refused version or a
  // failed migration comes back as a Result value through co_return, so the caller has to look at
  // it.
  co_return co_await pool.run([](Connection& db) { return migrate_to_latest(db); });
}

}  // namespace vesk::store
