// RAII handles over SQLite.
#include "store/connection.h"

#include <sqlite3.h>

#include <cerrno>
#include <string>
#include <utility>

namespace vesk::store {

namespace {

// What a caller may act on is told apart, so that it can say which file and what to do: a file that is no
// database or a damaged one, and SQLite's failures to open or write the files, which are the operating system's:
// the errno SQLite kept, else the one that names the same cause (a file or folder it may not write: EACCES; an
// I/O error: EIO). SQLite's own text stays the message.
AppError classified(std::string message, int rc, sqlite3* db) {
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xFF
  // gives 10, SQLITE_IOERR. The switch below therefore works for both kinds of code.
  const int primary = rc & 0xFF;
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
    return AppError::store(std::move(message), AppError::Code::Unreadable);
  }
  // Zero stands for "no errno known", which is also the answer when there is no handle to ask.
  const int system = db != nullptr ? sqlite3_system_errno(db) : 0;
  AppError error = AppError::store(std::move(message));
  switch (primary) {
    // Without an errno the cause of a failed open stays unknown, so none is made up here, unlike
    // in the cases below.
    case SQLITE_CANTOPEN: return system != 0 ? std::move(error).with_os_error(system) : error;
    case SQLITE_READONLY:
    case SQLITE_PERM: return std::move(error).with_os_error(system != 0 ? system : EACCES);
    case SQLITE_IOERR:
      // This code reports a lack of memory under the I/O family; labelling it EIO would blame the
      // disk.
      if (rc == SQLITE_IOERR_NOMEM) return error;
      return std::move(error).with_os_error(system != 0 ? system : EIO);
    default: return error;
  }
}

AppError sqlite_error(sqlite3* db, int rc) {
  // The handle's message is the more specific one; without a handle only the general text for the
  // code is left.
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return classified(msg != nullptr ? msg : sqlite3_errstr(rc), rc, db);
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

void Statement::Finalize::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}
void Connection::Close::operator()(sqlite3* db) const {
  // With statements still unfinalized, close_v2 puts off the real close until the last one is
  // finalized, so a Statement may be destroyed after its Connection.
  sqlite3_close_v2(db);
}

AppError Statement::error() const {
  // Both the message and the code are read from the connection, not the statement, so this has to
  // run before another call on the same connection replaces them.
  return classified(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_), db_);
}

AppError Statement::column_type_error(int column, std::string_view wanted) const {
  const char* name = sqlite3_column_name(stmt_.get(), column);
  return AppError::store("Invalid column type " + std::string(type_name(sqlite3_column_type(stmt_.get(), column))) +
                         " at index: " + std::to_string(column) + ", name: " + (name ? name : "") + ", expected " +
                         std::string(wanted));
}

// Bind failures are remembered by SQLite and reported by the next step, so the builder style stays simple.
Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_.get(), index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_.get(), index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
  // the step. A view whose data() is null binds NULL, not an empty text.
  sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_.get(), index);
  return *this;
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Anything but a row or the end is an error, including SQLITE_BUSY; nothing is retried here.
  return fail(error());
}

Result<void> Statement::run() {
  while (VESK_TRY(step())) {
  }
  return {};
}

void Statement::reset() {
  // The code sqlite3_reset returns only repeats the failure of the last step, which step() has
  // already reported. Reset alone keeps the bound values, so they are cleared too: a parameter not
  // bound again is NULL rather than left over from the previous run.
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

Statement::Type Statement::type(int column) const {
  switch (sqlite3_column_type(stmt_.get(), column)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Float;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

std::int64_t Statement::int64(int column) const {
  // The unchecked readers let SQLite convert: NULL reads as 0 and the text '12abc' as 12. Use the
  // checked ones where that would hide bad data.
  return sqlite3_column_int64(stmt_.get(), column);
}
double Statement::real(int column) const {
  return sqlite3_column_double(stmt_.get(), column);
}

std::string Statement::text(int column) const {
  // The text is asked for before its size, because the first call may convert the value and the
  // byte count has to describe the converted form. Using the count also keeps text with embedded
  // NUL bytes whole.
  const auto* data = sqlite3_column_text(stmt_.get(), column);
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

std::string_view Statement::text_view(int column) const {
  const auto* data = sqlite3_column_text(stmt_.get(), column);
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  return data ? std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
              : std::string_view();
}

std::optional<std::int64_t> Statement::optional_int64(int column) const {
  // NULL has to be caught before the read, since int64() would turn it into 0.
  if (type(column) == Type::Null) return std::nullopt;
  return int64(column);
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (type(column) == Type::Null) return std::nullopt;
  return text(column);
}

Result<std::int64_t> Statement::checked_int64(int column) const {
  if (type(column) != Type::Integer) return fail(column_type_error(column, "Integer"));
  return int64(column);
}

Result<std::string> Statement::checked_text(int column) const {
  // The type is tested before text() is called, as that call converts numbers to text and the
  // storage class is no longer dependable afterwards.
  if (type(column) != Type::Text) return fail(column_type_error(column, "Text"));
  return text(column);
}

Result<double> Statement::checked_real(int column) const {
  const Type t = type(column);
  // Integers are let through because a whole number may be stored as INTEGER; a stored 3 reads as
  // 3.0.
  if (t != Type::Float && t != Type::Integer) return fail(column_type_error(column, "Real"));
  return real(column);
}

Result<std::optional<std::int64_t>> Statement::checked_optional_int64(int column) const {
  const Type t = type(column);
  if (t == Type::Null) return std::optional<std::int64_t>();
  if (t != Type::Integer) return fail(column_type_error(column, "Integer"));
  return std::optional<std::int64_t>(int64(column));
}

Result<std::optional<std::string>> Statement::checked_optional_text(int column) const {
  const Type t = type(column);
  if (t == Type::Null) return std::optional<std::string>();
  if (t != Type::Text) return fail(column_type_error(column, "Text"));
  return std::optional<std::string>(text(column));
}

namespace {

// On failure `out` keeps its old value. When read_columns stops at a column, the fields before it
// are therefore already overwritten while that one and the later ones are untouched.
template <class T>
Result<void> assign(Result<T> value, T& out) {
  out = VESK_TRY(std::move(value));
  return {};
}

}  // namespace

Result<void> Statement::read_column(int column, std::string& out) const {
  return assign(checked_text(column), out);
}
Result<void> Statement::read_column(int column, std::int64_t& out) const {
  return assign(checked_int64(column), out);
}
Result<void> Statement::read_column(int column, double& out) const {
  return assign(checked_real(column), out);
}
Result<void> Statement::read_column(int column, std::optional<std::string>& out) const {
  return assign(checked_optional_text(column), out);
}
Result<void> Statement::read_column(int column, std::optional<std::int64_t>& out) const {
  return assign(checked_optional_int64(column), out);
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  // No mutex of SQLite's own per connection: a connection is only ever used by one thread at a time (the pool's
  // lease, or a test's own thread), and the serialized mode's lock around every call (each column read of each row)
  // was a fifth of a chart pass.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually hands back a handle even when opening fails, and it must still be closed.
  // Taking ownership before the check does that, and keeps the handle alive while sqlite_error
  // reads its message.
  Connection conn(raw);
  if (rc != SQLITE_OK) return fail(sqlite_error(raw, rc));
  // From here on calls return extended codes, which classified() needs to tell SQLITE_IOERR_NOMEM
  // from other I/O errors.
  sqlite3_extended_result_codes(raw, 1);
  return conn;
}

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec takes no length and needs a terminating NUL, which a string_view does not
  // promise.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_.get(), rc));
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so no terminating NUL is needed. The tail pointer is null: only the
  // first statement of `sql` is compiled and the rest is ignored without an error.
  const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(sqlite_error(db_.get(), rc));
  }
  return Statement(db_.get(), stmt);
}

std::int64_t Connection::changes() const {
  // Counts the rows of the latest INSERT, UPDATE or DELETE, without those changed by triggers;
  // other statements leave the number as it was.
  return sqlite3_changes64(db_.get());
}
std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_.get());
}
bool Connection::in_transaction() const {
  // Autocommit is off between BEGIN and the end of the transaction. SQLite can turn it back on by
  // itself when a severe error makes it roll back.
  return sqlite3_get_autocommit(db_.get()) == 0;
}

Result<bool> Connection::has_column(const char* table, const char* column) const {
  // A missing table or column is SQLITE_ERROR with its own message; any other code is a failure to read the schema.
  const int rc =
      sqlite3_table_column_metadata(db_.get(), "main", table, column, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  if (rc == SQLITE_ERROR) return false;
  return fail(sqlite_error(db_.get(), rc));
}

Result<Transaction> Transaction::open(Connection& db, std::string_view begin) {
  // Inside a transaction `begin` is not used, so a writer nested in a begin_read does not get the
  // write lock up front. All depths share one savepoint name and SQLite picks the newest, so inner
  // transactions must end before outer ones.
  if (db.in_transaction()) {
    VESK_TRY(db.exec("SAVEPOINT vesk_nested"));
    return Transaction(&db, true);
  }
  VESK_TRY(db.exec(begin));
  return Transaction(&db, false);
}

Result<Transaction> Transaction::begin(Connection& db) {
  return open(db, "BEGIN IMMEDIATE");
}

Result<Transaction> Transaction::begin_read(Connection& db) {
  return open(db, "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  // Nothing is left to undo after a commit or a move, or when SQLite has already rolled back by
  // itself.
  if (db_ == nullptr || !db_->in_transaction()) return;
  // ROLLBACK TO undoes the changes but keeps the savepoint on the stack; RELEASE then removes it,
  // so that an enclosing savepoint of the same name is the newest again.
  if (savepoint_) {
    (void)db_->exec("ROLLBACK TO vesk_nested");
    (void)db_->exec("RELEASE vesk_nested");
  } else {
    (void)db_->exec("ROLLBACK");
  }
}

Result<void> Transaction::commit() {
  auto r = db_->exec(savepoint_ ? "RELEASE vesk_nested" : "COMMIT");
  // A failed COMMIT, for instance on a busy database, can leave the transaction open; `db_` stays
  // set so that the destructor rolls it back.
  if (r) db_ = nullptr;
  return r;
}

}  // namespace vesk::store
