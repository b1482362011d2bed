// Index and trigger suspension: definitions read from sqlite_master, names quoted as identifiers.
#include "store/bulk_update.h"

namespace vesk::store {

namespace {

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
  auto stmt = db.prepare("SELECT name, sql FROM sqlite_master WHERE type = ?1 AND tbl_name = ?2 AND sql IS NOT NULL");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, type);
  stmt->bind(2, table);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto name = stmt->checked_text(0);
    if (!name) return fail(name.error());
    auto sql = stmt->checked_text(1);
    if (!sql) return fail(sql.error());
    objects.emplace_back(std::move(*name), std::move(*sql));
  }
  return objects;
}

// `drop` is "DROP INDEX " or "DROP TRIGGER ", a fixed piece.
Result<void> drop_all(Connection& db, std::string_view drop, const SchemaDefinitions& objects) {
  for (const auto& object : objects) {
    if (auto r = db.exec(std::string(drop) + quoted_identifier(object.first)); !r) return r;
  }
  return {};
}

}  // namespace

Result<SchemaDefinitions> suspend_indexes(Connection& db, std::string_view table,
                                          std::initializer_list<std::string_view> columns) {
  auto all = schema_objects(db, "index", table);
  if (!all) return fail(all.error());
  SchemaDefinitions indexes;
  for (auto& index : *all) {
    bool names_column = false;
    for (std::string_view column : columns)
      names_column = names_column || index.second.find(column) != std::string::npos;
    if (names_column) indexes.push_back(std::move(index));
  }
  if (auto r = drop_all(db, "DROP INDEX ", indexes); !r) return fail(r.error());
  return indexes;
}

Result<SchemaDefinitions> suspend_triggers(Connection& db, std::string_view table) {
  auto triggers = schema_objects(db, "trigger", table);
  if (!triggers) return fail(triggers.error());
  if (auto r = drop_all(db, "DROP TRIGGER ", *triggers); !r) return fail(r.error());
  return triggers;
}

Result<void> restore_schema(Connection& db, const SchemaDefinitions& objects) {
  for (const auto& object : objects) {
    if (auto r = db.exec(object.second); !r) return r;
  }
  return {};
}

}  // namespace vesk::store
