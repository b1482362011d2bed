// AppError: the one error type of the program, and Result<T>, the value-or-error every fallible call returns.
// Lower-layer failures are converted where they arise and keep only their display text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace vesk {

class AppError {
 public:
  enum class Kind { Store, Settings, Io, InvalidScanRoot };

  static AppError store(std::string message) { return AppError(Kind::Store, std::move(message)); }
  static AppError settings(std::string message) { return AppError(Kind::Settings, std::move(message)); }
  static AppError io(std::string message) { return AppError(Kind::Io, std::move(message)); }
  static AppError invalid_scan_root(std::string path, std::string reason) {
    AppError e(Kind::InvalidScanRoot, {});
    e.path_ = std::move(path);
    e.reason_ = std::move(reason);
    return e;
  }

  Kind kind() const { return kind_; }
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

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  std::string path_;
  std::string reason_;
};

template <class T>
using Result = tl::expected<T, AppError>;

inline tl::unexpected<AppError> fail(AppError error) {
  return tl::unexpected<AppError>(std::move(error));
}

}  // namespace vesk
