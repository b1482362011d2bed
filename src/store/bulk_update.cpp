// Index suspension: definitions read from sqlite_master, names quoted as identifiers.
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

}  // namespace

Result<IndexDefinitions> suspend_indexes(Connection& db, std::string_view table,
                                         std::initializer_list<std::string_view> columns) {
  IndexDefinitions indexes;
  {
    auto stmt =
        db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, table);
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      auto name = stmt->checked_text(0);
      if (!name) return fail(name.error());
      auto sql = stmt->checked_text(1);
      if (!sql) return fail(sql.error());
      bool names_column = false;
      for (std::string_view column : columns) names_column = names_column || sql->find(column) != std::string::npos;
      if (names_column) indexes.emplace_back(std::move(*name), std::move(*sql));
    }
  }
  for (const auto& index : indexes) {
    if (auto r = db.exec("DROP INDEX " + quoted_identifier(index.first)); !r) return fail(r.error());
  }
  return indexes;
}

Result<void> restore_indexes(Connection& db, const IndexDefinitions& indexes) {
  return restore_schema(db, indexes);
}

Result<SchemaDefinitions> suspend_triggers(Connection& db, std::string_view table) {
  SchemaDefinitions triggers;
  {
    auto stmt =
        db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 AND sql IS NOT NULL");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, table);
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      auto name = stmt->checked_text(0);
      if (!name) return fail(name.error());
      auto sql = stmt->checked_text(1);
      if (!sql) return fail(sql.error());
      triggers.emplace_back(std::move(*name), std::move(*sql));
    }
  }
  for (const auto& trigger : triggers) {
    if (auto r = db.exec("DROP TRIGGER " + quoted_identifier(trigger.first)); !r) return fail(r.error());
  }
  return triggers;
}

Result<void> restore_schema(Connection& db, const SchemaDefinitions& objects) {
  for (const auto& object : objects) {
    if (auto r = db.exec(object.second); !r) return r;
  }
  return {};
}

}  // namespace vesk::store
