// Launch at login on a Linux desktop: one XDG autostart entry, <config folder>/autostart/<identifier>.desktop,
// whose Exec line starts our executable with --autostart. Plain C++ (no GTK, no GLib) so it is tested headless
// and runs on a blocking worker. Enable writes the entry atomically (replacing one that exists); disable removes
// it, and an entry that is already gone counts as removed: "off" means "no entry", and that state already holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace vesk::commands {

class LaunchAtLogin {
 public:
  static constexpr std::string_view kEntryName = "com.tolvane.vesk-dashboard.desktop";
  static constexpr std::string_view kAppName = "Vesk Dashboard";

  LaunchAtLogin(std::string app_name, std::filesystem::path executable, std::vector<std::string> args,
                std::filesystem::path autostart_dir);

  // "Vesk Dashboard", this process's executable (read once from /proc/self/exe), ["--autostart"], and the
  // autostart folder inside `config_dir`.
  static LaunchAtLogin for_current_process(const std::filesystem::path& config_dir);

  const std::filesystem::path& autostart_dir() const { return autostart_dir_; }
  const std::filesystem::path& executable() const { return executable_; }
  std::filesystem::path entry_path() const { return autostart_dir_ / kEntryName; }

  // The whole desktop entry that enable() writes. Fails (Settings) for an executable path or argument that an
  // Exec line cannot carry (a line break or another control character).
  Result<std::string> entry_text() const;

  // Writes the entry through a temporary file that is synced, renamed over the entry and whose folder is synced
  // before and after the rename: a power cut leaves the old entry or the new one, never a torn one. A link in
  // the entry's place is replaced, never followed. Errors: Settings "cannot write autostart entry <path>: <system
  // text> (os error N)".
  Result<void> enable() const;
  // Removes the entry; success when there is none. Errors: Settings "cannot remove autostart entry <path>: …"
  // (a folder in the entry's place, a read-only folder, an I/O error).
  Result<void> disable() const;
  // Whether the entry exists.
  bool is_enabled() const;

 private:
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> args_;
  std::filesystem::path autostart_dir_;
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config.
std::filesystem::path user_config_dir(const std::filesystem::path& home);

// One Exec argument: always in double quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash, then every
// backslash doubled (the desktop entry's own string escape) and "%" written as "%%" (field codes).
std::string quote_exec_argument(std::string_view argument);

}  // namespace vesk::commands
