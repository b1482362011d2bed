// The totals tables and the SQL generated from them. A trigger adds (or, for the old row, subtracts) one session's
// part with an upsert per table; the grouped rebuild sums the same parts per key. The kept token total and
// duration are classified by SQLite itself in every text (typeof, the limit), so each form counts the same values.
#include "store/session_measures.h"

#include <algorithm>

namespace vesk::store::session_measures {

namespace {

using Parts = SessionParts;

// Mirrors the SQL test "$started_at IS NOT NULL AND $local_day IS NOT NULL". The day tables use it
// as their whole condition or part of it, the project table inside its measures.
constexpr bool dated(const Parts& s) {
  return s.start && s.day;
}
// An odd total adds 0 here, as COALESCE(k, 0) does in SQL; the odd_tokens measures count it
// instead.
constexpr std::int64_t kept_tokens(const Parts& s) {
  return s.tokens.value_or(0);
}

constexpr Key kSourceKeys[] = {{"source", "TEXT"}};
constexpr Measure kSourceMeasures[] = {
    {"unmatched_sessions", "$project_id IS NULL", [](const Parts& s) -> std::int64_t { return !s.project; }},
};

constexpr Key kProjectKeys[] = {{"project_id", "TEXT"}, {"source", "TEXT"}};
// This table's condition asks only for a project, so each measure tests the dates itself: an
// undated session adds 1 to `sessions` and 0 to all three.
constexpr Measure kProjectMeasures[] = {
    {"dated_sessions", "$started_at IS NOT NULL AND $local_day IS NOT NULL",
     [](const Parts& s) -> std::int64_t { return dated(s); }},
    {"dated_tokens", "CASE WHEN $started_at IS NOT NULL AND $local_day IS NOT NULL THEN COALESCE(k, 0) ELSE 0 END",
     [](const Parts& s) -> std::int64_t { return dated(s) ? kept_tokens(s) : 0; }},
    {"odd_tokens", "$started_at IS NOT NULL AND $local_day IS NOT NULL AND k IS NULL",
     [](const Parts& s) -> std::int64_t { return dated(s) && !s.tokens; }},
};

constexpr Key kDayKeys[] = {{"local_day", "TEXT"}, {"source", "TEXT"}};
constexpr Measure kDayMeasures[] = {
    {"tokens", "COALESCE(k, 0)", [](const Parts& s) -> std::int64_t { return kept_tokens(s); }},
    {"odd_tokens", "k IS NULL", [](const Parts& s) -> std::int64_t { return !s.tokens; }},
    {"unmatched_sessions", "$project_id IS NULL", [](const Parts& s) -> std::int64_t { return !s.project; }},
    {"unmatched_tokens", "CASE WHEN $project_id IS NULL THEN COALESCE(k, 0) ELSE 0 END",
     [](const Parts& s) -> std::int64_t { return s.project ? 0 : kept_tokens(s); }},
};

constexpr Key kHourKeys[] = {{"source", "TEXT"}, {"local_hour", "INTEGER"}, {"local_wday", "INTEGER"}};
constexpr Measure kHourMeasures[] = {
    {"unmatched_sessions", "$project_id IS NULL", [](const Parts& s) -> std::int64_t { return !s.project; }},
};

constexpr Key kProjectDayKeys[] = {{"project_id", "TEXT"}, {"source", "TEXT"}, {"local_day", "TEXT"}};
// A NULL duration adds nothing to the three duration figures, 5000 adds 5000, 1 and 0, and -5 adds
// 0, 1 and 1. The number of durations behind duration_sum is therefore duration_count -
// odd_durations.
constexpr Measure kProjectDayMeasures[] = {
    {"tokens", "COALESCE(k, 0)", [](const Parts& s) -> std::int64_t { return kept_tokens(s); }},
    {"odd_tokens", "k IS NULL", [](const Parts& s) -> std::int64_t { return !s.tokens; }},
    {"duration_sum", "COALESCE(kd, 0)", [](const Parts& s) -> std::int64_t { return s.kept_duration.value_or(0); }},
    {"duration_count", "d IS NOT NULL", [](const Parts& s) -> std::int64_t { return s.duration; }},
    {"odd_durations", "d IS NOT NULL AND kd IS NULL",
     [](const Parts& s) -> std::int64_t { return s.duration && !s.kept_duration; }},
};

// No measure names these with `$`, since they are reached only through `k`. read_columns must add
// them itself, or the update trigger would miss token changes.
constexpr std::string_view kTokenColumns[] = {"tokens_in", "tokens_out", "cache_read_tokens", "cache_creation_tokens"};

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out.append(separator);
    out.append(part);
  }
  return out;
}

// Column names are lower case, so a space or an upper-case SQL keyword ends a name.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends each `$name` of `text` to `out` unless it is there already.
void add_columns_named(std::string_view text, std::vector<std::string>& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') continue;
    // For "$project_id IS NULL", `end` stops at 11, the space, and the name is the ten characters
    // from 1.
    std::size_t end = i + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    std::string name(text.substr(i + 1, end - i - 1));
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    // Steps to the name's last character, so the loop's increment lands just after it.
    i = end - 1;
  }
}

// The session columns one table reads: its keys, then the columns its measures and its condition name.
std::vector<std::string> table_columns(const TotalsTable& table) {
  // For session_project_totals this gives project_id, source, started_at, local_day: the
  // condition's project_id is already there as a key. `k`, `kd` and `d` carry no `$` and are not
  // collected.
  std::vector<std::string> out;
  for (const Key& key : table.keys) out.emplace_back(key.column);
  for (const Measure& measure : table.measures) add_columns_named(measure.value, out);
  add_columns_named(table.condition, out);
  return out;
}

std::vector<std::string> key_names(const TotalsTable& table, std::string_view prefix) {
  std::vector<std::string> out;
  for (const Key& key : table.keys) out.push_back(std::string(prefix) + std::string(key.column));
  return out;
}

// The value when it is a kept figure, else NULL.
std::string kept(std::string_view value) {
  // The typeof test turns away REAL, which SQLite also yields when an integer sum overflows.
  // 1099511627775 is kept, 1099511627776 is not; without an ELSE the CASE gives NULL.
  const std::string v(value);
  return "CASE WHEN typeof(" + v + ") = 'integer' AND " + v + " >= 0 AND " + v + " < " + std::to_string(kKeptLimit) +
         " THEN " + v + " END";
}

// One NULL column would make the whole sum NULL and the session odd, so each counts as 0; four
// NULLs give a kept total of 0.
std::string token_sum(std::string_view prefix) {
  std::vector<std::string> parts;
  for (std::string_view column : kTokenColumns)
    parts.push_back("COALESCE(" + std::string(prefix) + std::string(column) + ", 0)");
  return joined(parts, " + ");
}

// The derived figures `k` (and `kd`, `d`) over one session: `columns` passed through, `from` the rows.
std::string derived_rows(const TotalsTable& table, std::string_view prefix, const std::string& columns,
                         std::string_view from) {
  // The inner SELECT names the raw figures `t` and `d`, so the outer one can test them without
  // repeating the sum. `columns` must be empty or end in ", ". In a trigger `from` is empty too,
  // and the SELECT yields one row built from NEW or OLD.
  const bool duration = table.derived == Derived::TokensAndDuration;
  std::string out = "(SELECT " + columns + kept("t") + " AS k";
  if (duration) out += ", " + kept("d") + " AS kd, d";
  out += " FROM (SELECT " + columns + token_sum(prefix) + " AS t";
  if (duration) out += ", " + std::string(prefix) + "duration_ms AS d";
  out += std::string(from) + "))";
  return out;
}

// Keys, `sessions`, measures: upsert and fill list their values in this same order, and
// create_tables_sql its columns.
std::string insert_head(const TotalsTable& table) {
  std::vector<std::string> columns = key_names(table, "");
  columns.emplace_back("sessions");
  for (const Measure& measure : table.measures) columns.emplace_back(measure.column);
  return "INSERT INTO " + std::string(table.name) + " (" + joined(columns, ", ") + ")\n";
}

// One trigger statement: the session of `row` ("NEW." or "OLD.") added with `sign` 1 or -1.
std::string upsert(const TotalsTable& table, std::string_view row, int sign) {
  std::vector<std::string> values = key_names(table, row);
  values.emplace_back(sign > 0 ? "1" : "-1");
  for (const Measure& measure : table.measures) {
    const std::string value = with_prefix(measure.value, row);
    // The parentheses matter: "-OLD.project_id IS NULL" would negate the column first and give 1
    // for a NULL project, where -1 is needed.
    values.push_back(sign > 0 ? value : "-(" + value + ")");
  }
  std::string out = insert_head(table) + "SELECT " + joined(values, ", ") + "\n";
  if (table.derived != Derived::None) out += "FROM " + derived_rows(table, row, "", "") + "\n";
  // The WHERE is written even without a condition, because after INSERT ... SELECT SQLite could
  // otherwise read the ON of ON CONFLICT as a join constraint.
  out += "WHERE " + (table.condition.empty() ? std::string("1") : with_prefix(table.condition, row)) + "\n";
  // The bare column is the stored total and `excluded` the row that failed to insert, so a removed
  // session adds its -1 here.
  std::vector<std::string> sums{"sessions = sessions + excluded.sessions"};
  for (const Measure& measure : table.measures) {
    const std::string column(measure.column);
    sums.push_back(column + " = " + column + " + excluded." + column);
  }
  return out + "ON CONFLICT (" + joined(key_names(table, ""), ", ") + ") DO UPDATE SET " + joined(sums, ", ") + ";\n";
}

// Removes the old row's total when it no longer counts a session.
std::string drop_empty(const TotalsTable& table) {
  // A NULL key in the old row matches nothing with "=", which is right: no total can have a NULL
  // key.
  std::vector<std::string> matches;
  for (const Key& key : table.keys) matches.push_back(std::string(key.column) + " = OLD." + std::string(key.column));
  return "DELETE FROM " + std::string(table.name) + " WHERE " + joined(matches, " AND ") + " AND sessions = 0;\n";
}

std::string upserts(std::string_view row, int sign) {
  std::string out;
  for (const TotalsTable& table : kTotalsTables) out += upsert(table, row, sign);
  return out;
}

std::string drops_of_empty() {
  std::string out;
  for (const TotalsTable& table : kTotalsTables) out += drop_empty(table);
  return out;
}

// Builds the upsert's per-session values, but summed by key. Without sessions there are no groups
// and the table stays empty.
std::string fill(const TotalsTable& table) {
  std::vector<std::string> values = key_names(table, "");
  values.emplace_back("COUNT(*)");
  for (const Measure& measure : table.measures) values.push_back("SUM(" + with_prefix(measure.value, "") + ")");
  std::string sessions = "sessions";
  if (!table.condition.empty()) sessions += " WHERE " + with_prefix(table.condition, "");
  std::string from = sessions;
  if (table.derived != Derived::None) {
    // The outer query sees only what the derived rows pass through, so the keys and the columns
    // its measures name must be listed. The condition is applied innermost, on `sessions` itself.
    const std::string columns = joined(table_columns(table), ", ") + ", ";
    from = derived_rows(table, "", columns, " FROM " + sessions);
  }
  return insert_head(table) + "SELECT " + joined(values, ", ") + "\nFROM " + from + "\nGROUP BY " +
         joined(key_names(table, ""), ", ") + ";\n";
}

}  // namespace

// The SQL condition serves the triggers and the grouped fill, the function beside it the one-pass
// fold, so both must change together. A condition also keeps NULL out of the NOT NULL key columns;
// `source` is tested by none, so a session without one fails to insert.
const std::array<TotalsTable, 5> kTotalsTables = {{
    {"session_source_totals", kSourceKeys, "", nullptr, kSourceMeasures, Derived::None},
    {"session_project_totals", kProjectKeys, "$project_id IS NOT NULL", [](const Parts& s) { return s.project; },
     kProjectMeasures, Derived::Tokens},
    {"session_day_totals", kDayKeys, "$started_at IS NOT NULL AND $local_day IS NOT NULL", dated, kDayMeasures,
     Derived::Tokens},
    {"session_hour_totals", kHourKeys,
     "$started_at IS NOT NULL AND $local_hour IS NOT NULL AND $local_wday IS NOT NULL",
     [](const Parts& s) { return s.start && s.hour && s.weekday; }, kHourMeasures, Derived::None},
    {"session_project_day_totals", kProjectDayKeys,
     "$project_id IS NOT NULL AND $started_at IS NOT NULL AND $local_day IS NOT NULL",
     [](const Parts& s) { return s.project && dated(s); }, kProjectDayMeasures, Derived::TokensAndDuration},
}};

// With "OLD.", "$local_day IS NOT NULL" becomes "OLD.local_day IS NOT NULL". `k`, `kd` and `d`
// stay bare and resolve to the derived rows.
std::string with_prefix(std::string_view text, std::string_view prefix) {
  std::string out;
  for (char c : text) {
    if (c == '$')
      out.append(prefix);
    else
      out.push_back(c);
  }
  return out;
}

std::vector<std::string> read_columns() {
  std::vector<std::string> out = plain_columns();
  for (std::string_view column : kTokenColumns) out.emplace_back(column);
  out.emplace_back("duration_ms");
  return out;
}

// The primary key is also the unique constraint that the ON CONFLICT clause of each upsert must
// match.
std::string create_tables_sql() {
  std::string out;
  for (const TotalsTable& table : kTotalsTables) {
    out += "CREATE TABLE " + std::string(table.name) + " (\n";
    for (const Key& key : table.keys)
      out += "  " + std::string(key.column) + " " + std::string(key.type) + " NOT NULL,\n";
    out += "  sessions INTEGER NOT NULL,\n";
    for (const Measure& measure : table.measures) out += "  " + std::string(measure.column) + " INTEGER NOT NULL,\n";
    out += "  PRIMARY KEY (" + joined(key_names(table, ""), ", ") + ")\n) WITHOUT ROWID;\n";
  }
  return out;
}

std::string triggers_sql() {
  std::vector<std::string> changed;
  // IS NOT compares NULLs as values: with "<>" a project_id going from NULL to an id would give
  // NULL and the trigger would not run. Updates that assign equal values are skipped.
  for (const auto& column : read_columns()) changed.push_back("OLD." + column + " IS NOT NEW." + column);
  // In an update the empty rows are dropped last: if the key is unchanged, a count of 1 passes
  // through 0 and returns to 1.
  return "CREATE TRIGGER sessions_totals_insert AFTER INSERT ON sessions BEGIN\n" + upserts("NEW.", 1) +
         "END;\n"
         "CREATE TRIGGER sessions_totals_delete AFTER DELETE ON sessions BEGIN\n" +
         upserts("OLD.", -1) + drops_of_empty() +
         "END;\n"
         "CREATE TRIGGER sessions_totals_update AFTER UPDATE OF " +
         joined(read_columns(), ", ") + " ON sessions\nWHEN " + joined(changed, " OR ") + "\nBEGIN\n" +
         upserts("OLD.", -1) + upserts("NEW.", 1) + drops_of_empty() + "END;\n";
}

// These are plain inserts, so a row left in a table could collide on its primary key.
std::string fill_sql() {
  std::string out;
  for (const TotalsTable& table : kTotalsTables) out += fill(table);
  return out;
}

std::string rebuild_sql() {
  std::string out;
  for (const TotalsTable& table : kTotalsTables) out += "DELETE FROM " + std::string(table.name) + ";\n" + fill(table);
  return out;
}

// Gives source, project_id, started_at, local_day, local_hour, local_wday with the present tables.
std::vector<std::string> plain_columns() {
  std::vector<std::string> plain;
  for (const TotalsTable& table : kTotalsTables) {
    for (auto& column : table_columns(table)) {
      if (std::find(plain.begin(), plain.end(), column) == plain.end()) plain.push_back(std::move(column));
    }
  }
  return plain;
}

std::string per_session_sql(const std::vector<std::string>& values) {
  const std::vector<std::string> plain = plain_columns();
  constexpr TotalsTable kEverySession{"sessions", {}, "", nullptr, {}, Derived::TokensAndDuration};
  return "SELECT " + joined(values, ", ") + "\nFROM " +
         derived_rows(kEverySession, "", joined(plain, ", ") + ", ", " FROM sessions");
}

// The fill needs the tables first. It only reads `sessions`, so the triggers already created do
// not fire and nothing is counted twice.
std::string migration_sql() {
  return "\n" + create_tables_sql() + triggers_sql() + fill_sql();
}

}  // namespace vesk::store::session_measures
