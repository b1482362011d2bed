// The autostart entry file. Written to a temporary file beside it and renamed, so a crash never leaves half an
// entry that the session would try to run.
#include "commands/launch_at_login.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

namespace vesk::commands {

namespace {

bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// An Exec argument that needs no quotes: letters, digits and a few safe punctuation marks.
bool is_plain_argument(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '/' || c == '=' || c == ',' || c == '+' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

LaunchAtLogin::LaunchAtLogin(std::string app_name, std::filesystem::path executable, std::vector<std::string> args,
                             std::filesystem::path autostart_dir)
    : app_name_(std::move(app_name)),
      executable_(std::move(executable)),
      args_(std::move(args)),
      autostart_dir_(std::move(autostart_dir)) {}

LaunchAtLogin LaunchAtLogin::for_current_process() {
  std::error_code ec;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    config = std::filesystem::path(home) / ".config";
  }
  return LaunchAtLogin("Vesk Dashboard", std::move(executable), {"--autostart"}, config / "autostart");
}

Result<std::string> LaunchAtLogin::entry_text() const {
  if (executable_.empty()) return fail(AppError::settings("the path of the running program is not known"));
  if (has_control_character(executable_.native()) || has_control_character(app_name_)) {
    return fail(AppError::settings("the program path cannot be written into an autostart entry"));
  }
  std::string exec = quote_exec_argument(executable_.native());
  for (const auto& arg : args_) {
    if (has_control_character(arg)) {
      return fail(AppError::settings("a launch argument cannot be written into an autostart entry"));
    }
    exec += ' ';
    exec += is_plain_argument(arg) ? arg : quote_exec_argument(arg);
  }
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + app_name_ + "\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<void> LaunchAtLogin::enable() const {
  auto text = entry_text();
  if (!text) return fail(text.error());
  std::error_code ec;
  std::filesystem::create_directories(autostart_dir_, ec);
  if (ec) return fail(AppError::settings(ec.message()));

  const auto target = entry_path();
  auto temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out)
      return fail(AppError::settings(std::string("cannot write ") + temporary.string() + ": " + std::strerror(errno)));
    out << *text;
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      return fail(AppError::settings("cannot write " + temporary.string()));
    }
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return fail(AppError::settings(ec.message()));
  }
  return {};
}

Result<void> LaunchAtLogin::disable() const {
  std::error_code ec;
  if (!std::filesystem::remove(entry_path(), ec)) {
    if (ec) return fail(AppError::settings(ec.message()));
    return fail(AppError::settings(std::error_code(ENOENT, std::generic_category()).message()));
  }
  return {};
}

bool LaunchAtLogin::is_enabled() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(entry_path(), ec);
}

}  // namespace vesk::commands
