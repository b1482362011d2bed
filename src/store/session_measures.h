// The session totals as one table: for each totals table the session columns it is keyed by, which sessions it
// counts and what it sums per session. The triggers, the grouped rebuild and the one-pass fold are generated from
// it. Migration 9 keeps the texts generated when it shipped as frozen text; a test holds them equal to the
// generated ones, so a change here is a new migration, never an edit of the old one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::store::session_measures {

// A session's token total or duration is kept (added to the totals) only when it is an integer in
// 0 .. kKeptLimit - 1; any other value is counted as odd instead. 2^40 is far above any real figure (a trillion
// tokens, a 35-year session), and the sum of fewer than 2^23 kept values stays below 2^63: no total overflows.
inline constexpr std::int64_t kKeptLimit = std::int64_t{1} << 40;

// A key column: a `sessions` column, stored under the same name and type in the totals table.
struct Key {
  std::string_view column;
  std::string_view type;  // "TEXT" or "INTEGER"
};

// One session as the one-pass fold reads it: which of its columns hold a value, and its kept figures.
struct SessionParts {
  bool project = false;                       // project_id IS NOT NULL
  bool start = false;                         // started_at IS NOT NULL
  bool day = false;                           // local_day IS NOT NULL
  bool hour = false;                          // local_hour IS NOT NULL
  bool weekday = false;                       // local_wday IS NOT NULL
  std::optional<std::int64_t> tokens;         // k: the kept token total
  bool duration = false;                      // d IS NOT NULL
  std::optional<std::int64_t> kept_duration;  // kd
};

// One summed figure. `value` is one session's part, a SQL expression in which `$name` is the session's column
// `name`, `k` its kept token total and `kd` its kept duration (NULL when odd), and `d` its duration_ms; `part` is
// the same part for the fold. The tests hold the two forms to the same totals.
struct Measure {
  std::string_view column;
  std::string_view value;
  std::int64_t (*part)(const SessionParts&);
};

// What a table's measures read beyond the plain columns.
enum class Derived { None, Tokens, TokensAndDuration };

// Every table counts its sessions first, in the column `sessions`; a row whose count falls to 0 is removed.
struct TotalsTable {
  std::string_view name;
  std::span<const Key> keys;
  std::string_view condition;  // which sessions the table counts, with `$name` columns; empty for every session
  bool (*counts)(const SessionParts&);  // the condition for the fold
  std::span<const Measure> measures;
  Derived derived;
};

// The five tables, in the order their statements run.
extern const std::array<TotalsTable, 5> kTotalsTables;

// Substitutes `$name` in `text` with `prefix` + `name` ("NEW.", "OLD." or "").
std::string with_prefix(std::string_view text, std::string_view prefix);

// The `sessions` columns the totals read, in the order the tables first name them (keys, measures, condition),
// then the token columns and duration_ms: the update trigger watches exactly these.
std::vector<std::string> read_columns();

// The CREATE TABLE statements of the five tables.
std::string create_tables_sql();
// The three triggers that keep the totals in step with inserts, deletes and updates of sessions.
std::string triggers_sql();
// Fills the empty tables from the sessions with grouped statements of SQLite's own functions.
std::string fill_sql();
// Empties each table and fills it as fill_sql does: the reference for the one-pass fold.
std::string rebuild_sql();
// The tables, the triggers and the fill: the text of migration 9.
std::string migration_sql();

// The plain `sessions` columns the tables name (read_columns without the token columns and duration_ms).
std::vector<std::string> plain_columns();

// A statement over every session selecting `values`: plain columns, and `k`, `kd`, `d` as the measures read them.
std::string per_session_sql(const std::vector<std::string>& values);

}  // namespace vesk::store::session_measures
