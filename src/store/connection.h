// RAII handles over SQLite: a connection, a prepared statement with numbered parameters, and a transaction that
// rolls back unless committed. Every failure is an AppError::Store carrying SQLite's own message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vesk::store {

class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Parameters are 1-based, as "?1" in the statement text.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind_null(int index);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // true while a row is available; false when done. Binding errors surface here.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Result<void> run();
  void reset();

  // Column access, 0-based. The checked readers fail on a storage class they do not accept.
  enum class Type { Integer, Float, Text, Blob, Null };
  Type type(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  // The column's text without a copy; valid until the next step, reset or read of the same column as another
  // type. Empty for NULL.
  std::string_view text_view(int column) const;
  std::optional<std::int64_t> optional_int64(int column) const;
  std::optional<std::string> optional_text(int column) const;
  Result<std::int64_t> checked_int64(int column) const;                          // INTEGER only
  Result<std::string> checked_text(int column) const;                            // TEXT only
  Result<double> checked_real(int column) const;                                 // REAL or INTEGER
  Result<std::optional<std::int64_t>> checked_optional_int64(int column) const;  // NULL or INTEGER
  Result<std::optional<std::string>> checked_optional_text(int column) const;    // NULL or TEXT

  // Reads consecutive columns, from `first` on, into the given fields with the checked reader of each field's
  // type: std::string (TEXT), std::int64_t (INTEGER), double (REAL or INTEGER), std::optional<std::string> and
  // std::optional<std::int64_t> (NULL or the same). The first column that does not fit ends the read.
  template <class... Fields>
  Result<void> read_columns(int first, Fields&... fields) const {
    Result<void> result;
    int column = first;
    (void)((result = read_column(column++, fields), result.has_value()) && ...);
    return result;
  }

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  AppError error() const;
  AppError column_type_error(int column, std::string_view wanted) const;
  Result<void> read_column(int column, std::string& out) const;
  Result<void> read_column(int column, std::int64_t& out) const;
  Result<void> read_column(int column, double& out) const;
  Result<void> read_column(int column, std::optional<std::string>& out) const;
  Result<void> read_column(int column, std::optional<std::int64_t>& out) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

class Connection {
 public:
  // Opens read-write, creating the file when missing. Connection settings are the pool's business.
  static Result<Connection> open(const std::filesystem::path& path);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  // Runs a batch of statements; rows they answer with are stepped over.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  // Whether `table` of the main schema has `column`, from the schema SQLite holds in memory (no statement).
  // Errors: Store when the schema cannot be read.
  Result<bool> has_column(const char* table, const char* column) const;
  sqlite3* raw() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Close> db_;
};

// A transaction that rolls back on destruction unless commit() succeeded; a failed rollback is ignored (the first
// error is the one reported). A writer takes the write lock as it begins ("BEGIN IMMEDIATE"): in WAL mode a
// deferred transaction that has read cannot wait for the lock when it comes to write, it fails at once with
// "database is locked" whenever another connection committed meanwhile; an immediate one waits under the busy
// timeout instead. Begun on a connection that is already inside a transaction, it is a savepoint of that one, so
// writers compose (a project's row, plans, items and scan log in one transaction).
class Transaction {
 public:
  // For every transaction that may write.
  static Result<Transaction> begin(Connection& db);
  // "BEGIN DEFERRED": statements that only read one snapshot of the database.
  static Result<Transaction> begin_read(Connection& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_), savepoint_(other.savepoint_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Result<void> commit();

 private:
  Transaction(Connection* db, bool savepoint) : db_(db), savepoint_(savepoint) {}
  static Result<Transaction> open(Connection& db, std::string_view begin);
  Connection* db_;
  bool savepoint_;
};

}  // namespace vesk::store
