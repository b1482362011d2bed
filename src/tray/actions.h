// Tray menu ids and the window actions behind them. The window is reached through WindowHost, which the shell
// implements with GTK (on the window thread) and tests replace with a fake; the functions here only decide.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "tray/data.h"

namespace vesk::tray {

struct TrayAction {
  enum class Kind { ShowDashboard, Preferences, Quit, OpenProject, CopyNextCommand };
  Kind kind = Kind::ShowDashboard;
  std::string project_id;  // OpenProject and CopyNextCommand only

  friend bool operator==(const TrayAction&, const TrayAction&) = default;
};

// "show_dashboard", "preferences", "quit", "project:<id>", "copy_next:<id>" (id non-empty, without ':').
// Every other id, "overview" and "project_detail:<id>" among them, has no action.
std::optional<TrayAction> parse_menu_id(std::string_view id);

// True for the actions that name a project: they must check that the project is shown right now.
bool needs_tray_data(const TrayAction& action);

// parse_menu_id, then the project actions only when `data` shows that project. The other entries resolve without
// data, so Show Dashboard, Preferences and Quit keep working while the data cannot be loaded.
std::optional<TrayAction> resolve_menu_action(std::string_view id, const TrayData* data);

// "/", "/settings", "/project/<id>"; none for Quit and CopyNextCommand.
std::optional<std::string> action_route(const TrayAction& action);

// The window `main` as the tray sees it. Every call happens on the window thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool exists() = 0;
  // Creates the window, visible, at the route's path (leading '/' removed), or at the entry page without one.
  virtual Result<void> create(const std::optional<std::string>& route) = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
};

// An existing window: unminimise, show, focus (failures ignored); an absent one is created at the route.
// Io when the window had to be created and could not be.
Result<void> show_dashboard(WindowHost& window, const std::optional<std::string>& route);

// The left click: visible and focused → hide; existing otherwise → show in front; absent → create.
// A failed creation prints "failed to show dashboard from tray toggle: …".
void toggle_dashboard(WindowHost& window);

}  // namespace vesk::tray
