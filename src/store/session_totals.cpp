// Session totals: the rebuild folds every table of session_measures in one pass over the sessions (the kept token
// total and duration classified by SQLite exactly as the triggers classify them; each table's condition and
// measures applied by their fold forms), and the trigger suspension around bulk changes.
#include "store/session_totals.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "store/session_measures.h"

namespace vesk::store::session_totals {

namespace {

using session_measures::kTotalsTables;
using session_measures::TotalsTable;

using KeyValue = std::variant<std::int64_t, std::string>;

// The pass: the plain columns the tables name, then `k`, `kd` and `d`, each figure computed once per session.
struct Pass {
  std::string sql;
  std::vector<std::string> columns;
  int project = -1, start = -1, day = -1, hour = -1, weekday = -1, tokens = -1, duration = -1, kept_duration = -1;

  int column(std::string_view name) const {
    auto it = std::find(columns.begin(), columns.end(), name);
    return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
  }
};

Pass plan_pass() {
  Pass pass;
  pass.columns = session_measures::plain_columns();
  for (const char* derived : {"k", "kd", "d"}) pass.columns.emplace_back(derived);
  pass.sql = session_measures::per_session_sql(pass.columns);
  pass.project = pass.column("project_id");
  pass.start = pass.column("started_at");
  pass.day = pass.column("local_day");
  pass.hour = pass.column("local_hour");
  pass.weekday = pass.column("local_wday");
  pass.tokens = pass.column("k");
  pass.kept_duration = pass.column("kd");
  pass.duration = pass.column("d");
  return pass;
}

session_measures::SessionParts parts_of(const Statement& row, const Pass& pass) {
  auto present = [&](int column) { return column >= 0 && row.type(column) != Statement::Type::Null; };
  session_measures::SessionParts s;
  s.project = present(pass.project);
  s.start = present(pass.start);
  s.day = present(pass.day);
  s.hour = present(pass.hour);
  s.weekday = present(pass.weekday);
  s.tokens = row.optional_int64(pass.tokens);
  s.duration = present(pass.duration);
  s.kept_duration = row.optional_int64(pass.kept_duration);
  return s;
}

// One table's rows while folding: a row per key, found by the key's bytes.
struct TableFold {
  const TotalsTable* table = nullptr;
  std::vector<int> key_columns;  // in the pass
  std::unordered_map<std::string, std::size_t> row_of;
  // The previous session's key and row: sessions come in index order, so runs share a key.
  std::string last_key;
  std::size_t last_row = 0;
  std::vector<std::vector<KeyValue>> keys;
  std::vector<std::int64_t> sums;  // per row: sessions, then each measure
};

// One plain column of the current session, read once for all five tables.
struct Cell {
  Statement::Type type = Statement::Type::Null;
  std::string_view text;
  std::int64_t value = 0;
};

void read_cells(const Statement& row, std::size_t count, std::vector<Cell>& cells) {
  cells.resize(count);
  for (std::size_t c = 0; c < count; ++c) {
    Cell& cell = cells[c];
    const int column = static_cast<int>(c);
    cell.type = row.type(column);
    if (cell.type == Statement::Type::Text) cell.text = row.text_view(column);
    if (cell.type == Statement::Type::Integer) cell.value = row.int64(column);
  }
}

// Appends the key column's value to `encoded` (length-prefixed, so two keys never share bytes) and to `values`
// when given. Fails as the typed readers do on a value of another storage class.
Result<void> read_key(const Statement& row, const std::vector<Cell>& cells, int column, bool text, std::string& encoded,
                      std::vector<KeyValue>* values) {
  const Cell& cell = cells[static_cast<std::size_t>(column)];
  if (text) {
    if (cell.type != Statement::Type::Text) return fail(row.checked_text(column).error());
    const std::uint64_t size = cell.text.size();
    encoded.append(reinterpret_cast<const char*>(&size), sizeof size).append(cell.text);
    if (values) values->emplace_back(std::string(cell.text));
  } else {
    if (cell.type != Statement::Type::Integer) return fail(row.checked_int64(column).error());
    encoded.append(reinterpret_cast<const char*>(&cell.value), sizeof cell.value);
    if (values) values->emplace_back(cell.value);
  }
  return {};
}

Result<void> fold_row(const Statement& row, const std::vector<Cell>& cells, const session_measures::SessionParts& parts,
                      TableFold& fold, std::string& encoded) {
  const TotalsTable& table = *fold.table;
  if (table.counts && !table.counts(parts)) return {};
  encoded.clear();
  for (std::size_t i = 0; i < fold.key_columns.size(); ++i)
    VESK_TRY(read_key(row, cells, fold.key_columns[i], table.keys[i].type == "TEXT", encoded, nullptr));
  const std::size_t width = 1 + table.measures.size();
  if (fold.keys.empty() || encoded != fold.last_key) {
    auto [it, added] = fold.row_of.try_emplace(encoded, fold.keys.size());
    if (added) {
      std::vector<KeyValue>& values = fold.keys.emplace_back();
      std::string unused;
      for (std::size_t i = 0; i < fold.key_columns.size(); ++i)
        VESK_TRY(read_key(row, cells, fold.key_columns[i], table.keys[i].type == "TEXT", unused, &values));
      fold.sums.resize(fold.sums.size() + width, 0);
    }
    fold.last_key = encoded;
    fold.last_row = it->second;
  }
  std::int64_t* sums = fold.sums.data() + fold.last_row * width;
  ++sums[0];
  for (std::size_t m = 0; m < table.measures.size(); ++m) sums[1 + m] += table.measures[m].part(parts);
  return {};
}

// Writes one table's rows in key order (the table's own order, so each insert appends).
Result<void> write_rows(Connection& db, const TableFold& fold) {
  std::string sql = "INSERT INTO " + std::string(fold.table->name) + " VALUES (";
  const std::size_t width = 1 + fold.table->measures.size();
  const std::size_t count = fold.key_columns.size() + width;
  for (std::size_t i = 1; i <= count; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
  auto stmt = VESK_TRY(db.prepare(sql + ")"));
  std::vector<std::size_t> order(fold.keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fold.keys[a] < fold.keys[b]; });
  for (std::size_t r : order) {
    stmt.reset();
    int index = 1;
    for (const KeyValue& value : fold.keys[r]) std::visit([&](const auto& v) { stmt.bind(index++, v); }, value);
    for (std::size_t m = 0; m < width; ++m) stmt.bind(index++, fold.sums[r * width + m]);
    VESK_TRY(stmt.run());
  }
  return {};
}

}  // namespace

Result<void> rebuild(Connection& db) {
  const Pass pass = plan_pass();
  std::vector<TableFold> folds(kTotalsTables.size());
  for (std::size_t t = 0; t < folds.size(); ++t) {
    folds[t].table = &kTotalsTables[t];
    for (const auto& key : kTotalsTables[t].keys) folds[t].key_columns.push_back(pass.column(key.column));
  }
  {
    auto rows = VESK_TRY(db.prepare(pass.sql));
    std::string encoded;
    std::vector<Cell> cells;
    const std::size_t key_cells = pass.columns.size() - 3;  // the plain columns, before k, kd and d
    while (VESK_TRY(rows.step())) {
      read_cells(rows, key_cells, cells);
      const session_measures::SessionParts parts = parts_of(rows, pass);
      for (TableFold& fold : folds) VESK_TRY(fold_row(rows, cells, parts, fold, encoded));
    }
  }
  for (const TableFold& fold : folds) VESK_TRY(db.exec("DELETE FROM " + std::string(fold.table->name)));
  for (const TableFold& fold : folds) VESK_TRY(write_rows(db, fold));
  return {};
}

Result<SchemaDefinitions> suspend(Connection& db) {
  return suspend_triggers(db, "sessions");
}

Result<void> resume(Connection& db, const SchemaDefinitions& triggers) {
  VESK_TRY(rebuild(db));
  // The change count's own triggers were off too: the bulk change counts as one change.
  VESK_TRY(db.exec("UPDATE session_changes SET generation = generation + 1"));
  return restore_schema(db, triggers);
}

}  // namespace vesk::store::session_totals
