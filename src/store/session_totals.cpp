// Session totals: the rebuild folds every table of session_measures in one pass (each table's condition, keys and
// measures are columns of that pass, classified by SQLite exactly as the triggers classify them), and the trigger
// suspension around bulk changes.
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

// Where one table's figures are in the pass's columns.
struct TableColumns {
  int condition = -1;  // none: every session counts
  std::vector<int> keys;
  std::vector<int> measures;
};

struct Pass {
  std::string sql;
  std::vector<TableColumns> tables;  // as kTotalsTables
};

// One column per distinct expression the tables read.
Pass plan_pass() {
  std::vector<std::string> values;
  auto column_of = [&](std::string value) {
    auto it = std::find(values.begin(), values.end(), value);
    if (it == values.end()) it = values.insert(values.end(), std::move(value));
    return static_cast<int>(it - values.begin());
  };
  Pass pass;
  for (const TotalsTable& table : kTotalsTables) {
    TableColumns& columns = pass.tables.emplace_back();
    if (!table.condition.empty()) columns.condition = column_of(session_measures::with_prefix(table.condition, ""));
    for (const auto& key : table.keys) columns.keys.push_back(column_of(std::string(key.column)));
    for (const auto& measure : table.measures)
      columns.measures.push_back(column_of(session_measures::with_prefix(measure.value, "")));
  }
  pass.sql = session_measures::per_session_sql(values);
  return pass;
}

// One table's rows while folding: a row per key, found by the key's bytes.
struct TableFold {
  const TotalsTable* table = nullptr;
  const TableColumns* columns = nullptr;
  std::unordered_map<std::string, std::size_t> row_of;
  std::vector<std::vector<KeyValue>> keys;
  std::vector<std::int64_t> sums;  // per row: sessions, then each measure
};

// Appends the key column's value to `encoded` (length-prefixed, so two keys never share bytes) and to `values`
// when given. Fails as the typed readers do on a value of another storage class.
Result<void> read_key(const Statement& row, int column, bool text, std::string& encoded,
                      std::vector<KeyValue>* values) {
  if (text) {
    if (row.type(column) != Statement::Type::Text) return fail(row.checked_text(column).error());
    const std::string_view value = row.text_view(column);
    const std::uint64_t size = value.size();
    encoded.append(reinterpret_cast<const char*>(&size), sizeof size).append(value);
    if (values) values->emplace_back(std::string(value));
  } else {
    const std::int64_t value = VESK_TRY(row.checked_int64(column));
    encoded.append(reinterpret_cast<const char*>(&value), sizeof value);
    if (values) values->emplace_back(value);
  }
  return {};
}

Result<void> fold_row(const Statement& row, TableFold& fold, std::string& encoded) {
  const TableColumns& columns = *fold.columns;
  if (columns.condition >= 0 && row.int64(columns.condition) == 0) return {};
  encoded.clear();
  for (std::size_t i = 0; i < columns.keys.size(); ++i)
    VESK_TRY(read_key(row, columns.keys[i], fold.table->keys[i].type == "TEXT", encoded, nullptr));
  const std::size_t width = 1 + columns.measures.size();
  auto [it, added] = fold.row_of.try_emplace(encoded, fold.keys.size());
  if (added) {
    std::vector<KeyValue>& values = fold.keys.emplace_back();
    std::string unused;
    for (std::size_t i = 0; i < columns.keys.size(); ++i)
      VESK_TRY(read_key(row, columns.keys[i], fold.table->keys[i].type == "TEXT", unused, &values));
    fold.sums.resize(fold.sums.size() + width, 0);
  }
  std::int64_t* sums = fold.sums.data() + it->second * width;
  ++sums[0];
  for (std::size_t m = 0; m < columns.measures.size(); ++m) sums[1 + m] += row.int64(columns.measures[m]);
  return {};
}

// Writes one table's rows in key order (the table's own order, so each insert appends).
Result<void> write_rows(Connection& db, const TableFold& fold) {
  std::string sql = "INSERT INTO " + std::string(fold.table->name) + " VALUES (";
  const std::size_t width = 1 + fold.columns->measures.size();
  const std::size_t count = fold.columns->keys.size() + width;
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
    folds[t].columns = &pass.tables[t];
  }
  {
    auto rows = VESK_TRY(db.prepare(pass.sql));
    std::string encoded;
    while (VESK_TRY(rows.step())) {
      for (TableFold& fold : folds) VESK_TRY(fold_row(rows, fold, encoded));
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
