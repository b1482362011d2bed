// Tray menu ids and window actions (see the header).
#include "tray/actions.h"

#include <iostream>

namespace vesk::tray {

namespace {

// Turns a clicked menu id into an action, checks it against the data on display, and maps actions
// to routes and window calls. Parsing needs no state; resolving adds the check that a project
// action still names a shown project. The window functions ask the host for its state on each call
// and keep none themselves.
std::optional<std::string> project_part(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = id.substr(prefix.size());
  if (rest.empty() || rest.find(':') != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

// Restores a minimised window before showing it, and asks for focus last. Each step runs even if
// the one before it failed.
void show_sequence(WindowHost& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.focus();
}

}  // namespace

std::optional<TrayAction> parse_menu_id(std::string_view id) {
  using Kind = TrayAction::Kind;
  if (id == "show_dashboard") return TrayAction{Kind::ShowDashboard, {}};
  if (id == "preferences") return TrayAction{Kind::Preferences, {}};
  if (id == "quit") return TrayAction{Kind::Quit, {}};
  // The colon in the prefix matters: "project_detail:7" does not start with "project:", so the
  // detail line never opens a project.
  if (auto project = project_part(id, "project:")) return TrayAction{Kind::OpenProject, std::move(*project)};
  if (auto project = project_part(id, "copy_next:")) return TrayAction{Kind::CopyNextCommand, std::move(*project)};
  return std::nullopt;
}

bool needs_tray_data(const TrayAction& action) {
  return action.kind == TrayAction::Kind::OpenProject || action.kind == TrayAction::Kind::CopyNextCommand;
}

std::optional<TrayAction> resolve_menu_action(std::string_view id, const TrayData* data) {
  auto action = parse_menu_id(id);
  // An unknown id leaves here as none, and an action without a project leaves here before `data`
  // is looked at.
  if (!action || !needs_tray_data(*action)) return action;
  // next_commands holds an entry for each shown project, so its keys serve as the list of valid
  // ids. A click from an outdated menu on a project no longer shown resolves to none.
  if (data == nullptr || !data->next_commands.contains(action->project_id)) return std::nullopt;
  return action;
}

std::optional<std::string> action_route(const TrayAction& action) {
  switch (action.kind) {
    case TrayAction::Kind::ShowDashboard: return std::string("/");
    case TrayAction::Kind::Preferences: return std::string("/settings");
    case TrayAction::Kind::OpenProject: return "/project/" + action.project_id;
    case TrayAction::Kind::Quit:
    case TrayAction::Kind::CopyNextCommand: return std::nullopt;
  }
  return std::nullopt;
}

// The route matters only for creation; a window that already exists stays on its current page.
Result<void> show_dashboard(WindowHost& window, const std::optional<std::string>& route) {
  if (window.exists()) {
    show_sequence(window);
    return {};
  }
  return window.create(route);
}

void toggle_dashboard(WindowHost& window) {
  if (!window.exists()) {
    auto shown = show_dashboard(window, std::nullopt);
    if (!shown) std::cerr << "failed to show dashboard from tray toggle: " << shown.error().display() << std::endl;
    return;
  }
  auto visible = window.is_visible();
  // A failed query counts as not visible, and below as not focused, so in doubt the click brings
  // the window forward and does not hide it.
  if (!visible || !*visible) {
    show_sequence(window);
    return;
  }
  auto focused = window.is_focused();
  if (!focused || !*focused) {
    show_sequence(window);
    return;
  }
  (void)window.hide();
}

}  // namespace vesk::tray
