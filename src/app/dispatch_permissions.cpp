// The granted names as one fixed list. The shell's core modules grant more by default (window and path queries
// and the like); only the operations this shell actually serves are listed, so nothing is granted that no code
// behind it checks.
#include "app/dispatch_permissions.h"

#include <algorithm>
#include <array>

namespace vesk::dispatch {

namespace {

constexpr std::array<std::string_view, 17> kProgramCommands{
    "get_project",
    "get_settings",
    "get_portfolio",
    "rebuild_cache",
    "scan_projects",
    "save_settings",
    "index_sessions",
    "get_boot_status",
    "get_watcher_status",
    "clear_session_index",
    "list_global_sessions",
    "get_portfolio_heatmap",
    "list_project_sessions",
    "get_global_chart_data",
    "get_project_chart_data",
    "get_project_milestones",
    "get_project_phase_panel",
};

constexpr std::array<std::string_view, 10> kShellOperations{
    "plugin:app|version",     "plugin:clipboard|write_text",
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    "plugin:process|restart", "plugin:resource|close",
    "plugin:updater|check",   "plugin:updater|download",
    "plugin:updater|install", "plugin:updater|download_and_install",
};

// Lets end-to-end tests ask the backend to send an event to the window `main` through the real send path, the
// way the tray does, without a tray to click, and the window benchmarks switch and read the stage trace. Never
// granted outside an automation session.
constexpr std::array<std::string_view, 3> kAutomationOperations{
    "automation:emit_to_main",
    "automation:trace",
    "automation:trace_take",
};

}  // namespace

std::span<const std::string_view> program_commands() {
  return kProgramCommands;
}

std::span<const std::string_view> granted_shell_operations() {
  return kShellOperations;
}

std::span<const std::string_view> automation_operations() {
  return kAutomationOperations;
}

bool main_window_allows(std::string_view command, bool automation_session) {
  if (automation_session &&
      std::find(kAutomationOperations.begin(), kAutomationOperations.end(), command) != kAutomationOperations.end()) {
    return true;
  }
  return std::find(kProgramCommands.begin(), kProgramCommands.end(), command) != kProgramCommands.end() ||
         std::find(kShellOperations.begin(), kShellOperations.end(), command) != kShellOperations.end();
}

bool opener_url_allowed(std::string_view url) {
  return url.starts_with("vscode://file/");
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace vesk::dispatch
