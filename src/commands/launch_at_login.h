// Launch at login on a Linux desktop: one XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop,
// whose Exec line starts our executable with --autostart. Plain C++ (no GTK, no GLib) so it is tested headless
// and runs on a blocking worker. Enable writes the entry (replacing one that exists), disable removes it and, like
// the system it stands in for, fails when there is none.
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

  LaunchAtLogin(std::string app_name, std::filesystem::path executable, std::vector<std::string> args,
                std::filesystem::path autostart_dir);

  // "Vesk Dashboard", this process's executable, ["--autostart"], and the autostart folder of the user's
  // configuration folder ($XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config).
  static LaunchAtLogin for_current_process();

  const std::filesystem::path& autostart_dir() const { return autostart_dir_; }
  std::filesystem::path entry_path() const { return autostart_dir_ / kEntryName; }

  // The whole desktop entry that enable() writes. Fails (Settings) for an executable path or argument that an
  // Exec line cannot carry (a line break or another control character).
  Result<std::string> entry_text() const;

  // Writes the entry atomically, creating the autostart folder. Errors: Settings with the system's text.
  Result<void> enable() const;
  // Removes the entry. Errors: Settings, also when the entry does not exist.
  Result<void> disable() const;
  // Whether the entry exists.
  bool is_enabled() const;

 private:
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> args_;
  std::filesystem::path autostart_dir_;
};

// One Exec argument: always in double quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash, then every
// backslash doubled (the desktop entry's own string escape) and "%" written as "%%" (field codes).
std::string quote_exec_argument(std::string_view argument);

}  // namespace vesk::commands
