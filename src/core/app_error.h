// AppError: the one error type of the program, and Result<T>, the value-or-error every fallible call returns.
// Two things travel in it: the wire kind the page receives (`Kind`, one of four JSON kinds) and the cause our own
// code acts on (`Code`, with the errno of an operating-system failure). Callers branch on the code, never on the
// message text; the page sees only the kind and the text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace vesk {

class AppError {
 public:
  // The page's JSON `kind`.
  enum class Kind { Store, Settings, Io, InvalidScanRoot };
  // What went wrong, for the callers that tell failures apart. Never sent to the page.
  enum class Code {
    Unspecified,
    InvalidArgument,  // the caller's input is not acceptable (a bad source name, malformed JSON, a bad version)
    NotFound,         // the thing asked for does not exist (a project id, a file)
    SchemaTooNew,     // the cache was written by a newer build of the app
    Unreadable,       // SQLite cannot read the database file: it is not a database, or it is damaged
    Signature,        // an update's signature is missing, unreadable or does not verify
    Os,               // an operating-system call failed; `os_error()` holds its errno
  };

  static AppError store(std::string message, Code code = Code::Unspecified) {
    return AppError(Kind::Store, code, std::move(message));
  }
  static AppError settings(std::string message, Code code = Code::Unspecified) {
    return AppError(Kind::Settings, code, std::move(message));
  }
  static AppError io(std::string message, Code code = Code::Unspecified) {
    return AppError(Kind::Io, code, std::move(message));
  }
  // An operating-system failure: "<context>: <system text> (os error N)", or without the context when it is empty.
  static AppError os(int error, std::string_view context = {});
  static AppError invalid_scan_root(std::string path, std::string reason) {
    AppError e(Kind::InvalidScanRoot, Code::InvalidArgument, {});
    e.path_ = std::move(path);
    e.reason_ = std::move(reason);
    return e;
  }

  // The same error marked as the operating-system failure `error`, for texts worded their own way.
  AppError with_os_error(int error) && {
    code_ = Code::Os;
    os_error_ = error;
    return std::move(*this);
  }

  Kind kind() const { return kind_; }
  Code code() const { return code_; }
  // The errno of an Os failure, 0 for every other code.
  int os_error() const { return os_error_; }
  // Empty for InvalidScanRoot, whose text is its reason.
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

  // The text for standard-error lines and scan-log rows: the message, or the reason of InvalidScanRoot.
  const std::string& display() const { return kind_ == Kind::InvalidScanRoot ? reason_ : message_; }
  // Diagnostics only: `Store { message: "…" }`.
  std::string debug() const;
  // The page's JSON object: {"kind":…,"message":…} (+ "path", "reason" for invalidScanRoot).
  std::string to_json() const;
  // The JSON `kind` text.
  std::string_view kind_name() const;

  // Equal as the page sees them: kind and texts (the code refines, it does not tell two page errors apart).
  friend bool operator==(const AppError& a, const AppError& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_ && a.path_ == b.path_ && a.reason_ == b.reason_;
  }

 private:
  AppError(Kind kind, Code code, std::string message) : kind_(kind), code_(code), message_(std::move(message)) {}

  Kind kind_;
  Code code_;
  int os_error_ = 0;
  std::string message_;
  std::string path_;
  std::string reason_;
};

// The system's text of an errno value and its number: "Permission denied (os error 13)".
std::string os_error_text(int error);

template <class T>
using Result = tl::expected<T, AppError>;

inline tl::unexpected<AppError> fail(AppError error) {
  return tl::unexpected<AppError>(std::move(error));
}

namespace detail {
template <class T>
T take_value(Result<T>&& r) {
  return std::move(*r);
}
inline void take_value(Result<void>&&) {}
}  // namespace detail

}  // namespace vesk

// Propagation: `auto stmt = VESK_TRY(db.prepare(sql));` returns the error from the enclosing function (whose
// return type is a Result) or yields the value; on a Result<void> it is a statement. A GNU statement expression
// (g++ and clang). Coroutines spell the check out: g++ 12 fails with an internal error on a `co_return` inside a
// statement expression around a `co_await`.
#define VESK_TRY(expr)                                                               \
  ({                                                                                 \
    auto vesk_try_result_ = (expr);                                                  \
    if (!vesk_try_result_) return ::vesk::fail(std::move(vesk_try_result_).error()); \
    ::vesk::detail::take_value(std::move(vesk_try_result_));                         \
  })
