// Index and trigger suspension: definitions read from sqlite_master, names quoted as identifiers.
#include "store/bulk_update.h"

namespace vesk::store {

namespace {

// An embedded quote is doubled, so a name like a"b becomes "a""b" and stays a single identifier in
// the DROP statement.
std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The (name, CREATE statement) of every object of `type` ('index' or 'trigger') on `table`.
Result<SchemaDefinitions> schema_objects(Connection& db, std::string_view type, std::string_view table) {
  SchemaDefinitions objects;
  // Indexes that SQLite makes by itself for UNIQUE and PRIMARY KEY constraints have no CREATE text
  // and cannot be dropped; the NULL test leaves them out.
  auto stmt =
      VESK_TRY(db.prepare("SELECT name, sql FROM sqlite_master WHERE type = ?1 AND tbl_name = ?2 AND sql IS NOT NULL"));
  stmt.bind(1, type);
  stmt.bind(2, table);
  // Every definition is collected before drop_all starts, since SQLite refuses to drop an index
  // while a read is open on the connection.
  while (VESK_TRY(stmt.step())) {
    std::string name = VESK_TRY(stmt.checked_text(0));
    std::string sql = VESK_TRY(stmt.checked_text(1));
    objects.emplace_back(std::move(name), std::move(sql));
  }
  return objects;
}

// `drop` is "DROP INDEX " or "DROP TRIGGER ", a fixed piece.
Result<void> drop_all(Connection& db, std::string_view drop, const SchemaDefinitions& objects) {
  for (const auto& object : objects) VESK_TRY(db.exec(std::string(drop) + quoted_identifier(object.first)));
  return {};
}

}  // namespace

Result<SchemaDefinitions> suspend_indexes(Connection& db, std::string_view table,
                                          std::initializer_list<std::string_view> columns) {
  SchemaDefinitions all = VESK_TRY(schema_objects(db, "index", table));
  SchemaDefinitions indexes;
  for (auto& index : all) {
    bool names_column = false;
    // This is a plain substring search of the CREATE text, so "local_day" would also match an
    // index on "local_day_x". An extra match costs only one more rebuild.
    for (std::string_view column : columns)
      names_column = names_column || index.second.find(column) != std::string::npos;
    if (names_column) indexes.push_back(std::move(index));
  }
  VESK_TRY(drop_all(db, "DROP INDEX ", indexes));
  return indexes;
}

Result<SchemaDefinitions> suspend_triggers(Connection& db, std::string_view table) {
  SchemaDefinitions triggers = VESK_TRY(schema_objects(db, "trigger", table));
  VESK_TRY(drop_all(db, "DROP TRIGGER ", triggers));
  return triggers;
}

Result<void> restore_schema(Connection& db, const SchemaDefinitions& objects) {
  // The first failure ends the loop and leaves the later objects missing, so the caller's
  // transaction has to be rolled back.
  for (const auto& object : objects) VESK_TRY(db.exec(object.second));
  return {};
}

}  // namespace vesk::store
