// Helpers for the store tests: a migrated cache.db in a temporary folder, one-value queries, and running an
// awaitable to completion from the test thread.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime.h"
#include "store/connection.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"

namespace vesk::store::testing_support {

template <class T>
T run_sync(Runtime& runtime, asio::awaitable<T> work) {
  return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
}

// A connection with the pool's settings, not migrated.
inline Connection open_configured(const std::filesystem::path& path) {
  auto db = Connection::open(path);
  if (!db) throw std::runtime_error(db.error().message());
  if (auto r = apply_connection_pragmas(*db); !r) throw std::runtime_error(r.error().message());
  return std::move(*db);
}

// A connection to a fully migrated database.
inline Connection open_migrated(const std::filesystem::path& path) {
  Connection db = open_configured(path);
  if (auto r = migrate_to_latest(db); !r) throw std::runtime_error(r.error().message());
  return db;
}

inline void exec_or_throw(Connection& db, std::string_view sql) {
  if (auto r = db.exec(sql); !r) throw std::runtime_error(r.error().message() + " in " + std::string(sql));
}

// The first column of the first row as text ("NULL" for NULL), or throws.
inline std::string query_text(Connection& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) throw std::runtime_error(stmt.error().message());
  auto row = stmt->step();
  if (!row) throw std::runtime_error(row.error().message());
  if (!*row) throw std::runtime_error("no row for " + std::string(sql));
  return stmt->type(0) == Statement::Type::Null ? std::string("NULL") : stmt->text(0);
}

inline std::int64_t query_int(Connection& db, std::string_view sql) {
  return std::stoll(query_text(db, sql));
}

}  // namespace vesk::store::testing_support
