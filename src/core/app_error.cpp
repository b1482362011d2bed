// AppError texts: the debug form and the JSON object the page receives.
#include "core/app_error.h"

#include <system_error>

#include "core/json_writer.h"

namespace vesk {

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

AppError AppError::os(int error, std::string_view context) {
  // With error 2 and context "open db" on Linux this gives "open db: No such file or directory (os
  // error 2)".
  std::string text = context.empty() ? os_error_text(error) : std::string(context) + ": " + os_error_text(error);
  AppError e(Kind::Io, Code::Os, std::move(text));
  e.os_error_ = error;
  return e;
}

std::string_view AppError::kind_name() const {
  switch (kind_) {
    case Kind::Store: return "store";
    case Kind::Settings: return "settings";
    case Kind::Io: return "io";
    case Kind::InvalidScanRoot: return "invalidScanRoot";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind lacks a name.
  return "io";
}

std::string AppError::debug() const {
  std::string out;
  switch (kind_) {
    case Kind::Store: out = "Store { message: "; break;
    case Kind::Settings: out = "Settings { message: "; break;
    case Kind::Io: out = "Io { message: "; break;
    case Kind::InvalidScanRoot:
      // This kind keeps its texts in path_ and reason_ and leaves message_ empty, so it builds its
      // own form and returns before the shared tail that closes the other three.
      out = "InvalidScanRoot { path: ";
      json::append_debug_string(out, path_);
      out += ", reason: ";
      json::append_debug_string(out, reason_);
      out += " }";
      return out;
  }
  json::append_debug_string(out, message_);
  out += " }";
  return out;
}

std::string AppError::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("kind").string(kind_name());
  // Using display() puts the reason here for InvalidScanRoot, so the page finds a readable text
  // under "message" for every kind; "reason" then repeats it.
  w.key("message").string(display());
  if (kind_ == Kind::InvalidScanRoot) {
    w.key("path").string(path_);
    w.key("reason").string(reason_);
  }
  w.end_object();
  return std::move(w).take();
}

}  // namespace vesk
