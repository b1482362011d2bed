// AppEvent: the broadcast events that tell the page its cached data changed (and the tray's navigation request).
// Each has a tag (its table's name; its tagged JSON form {"event":tag,"data":{...}}), an event name (what the shell
// delivers it as) and a plain payload (what emit_app_event sends). Two forms exist because the page reads both: the
// settings save and the tray send the tagged form, the watcher's events carry the plain one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.h"
#include "core/json_fields.h"

namespace vesk::events {

struct SettingsChanged {
  friend bool operator==(const SettingsChanged&, const SettingsChanged&) = default;
};
constexpr auto json_table(json::Of<SettingsChanged>) {
  return json::record<SettingsChanged>("settingsChanged");
}
struct TrayNavigate {
  std::string route;  // "/", "/settings" or "/project/<id>"
  friend bool operator==(const TrayNavigate&, const TrayNavigate&) = default;
};
constexpr auto json_table(json::Of<TrayNavigate>) {
  return json::record<TrayNavigate>("trayNavigate", json::field("route", &TrayNavigate::route));
}
struct DailyActivityUpdated {
  friend bool operator==(const DailyActivityUpdated&, const DailyActivityUpdated&) = default;
};
constexpr auto json_table(json::Of<DailyActivityUpdated>) {
  return json::record<DailyActivityUpdated>("daily_activity_updated");
}
struct ProjectUpdated {
  std::string id;
  friend bool operator==(const ProjectUpdated&, const ProjectUpdated&) = default;
};
constexpr auto json_table(json::Of<ProjectUpdated>) {
  return json::record<ProjectUpdated>("project:updated", json::field("id", &ProjectUpdated::id));
}
struct SessionNew {
  std::string id;
  std::optional<std::string> project_id;
  friend bool operator==(const SessionNew&, const SessionNew&) = default;
};
// The plain payload names the project key in camelCase, the tagged form in snake_case: two tables.
constexpr auto kSessionNewPayload = json::record<SessionNew>("session:new", json::field("id", &SessionNew::id),
                                                             json::field("projectId", &SessionNew::project_id));
constexpr auto json_table(json::Of<SessionNew>) {
  return json::record<SessionNew>("session:new", json::field("id", &SessionNew::id),
                                  json::field("project_id", &SessionNew::project_id));
}
struct WatcherStatusChanged {
  friend bool operator==(const WatcherStatusChanged&, const WatcherStatusChanged&) = default;
};
constexpr auto json_table(json::Of<WatcherStatusChanged>) {
  return json::record<WatcherStatusChanged>("watcher:status-changed");
}

using AppEvent =
    std::variant<SettingsChanged, TrayNavigate, DailyActivityUpdated, ProjectUpdated, SessionNew, WatcherStatusChanged>;

// "settingsChanged", "trayNavigate", "daily_activity_updated", "project:updated", "session:new",
// "watcher:status-changed".
std::string_view tag(const AppEvent& event);
// "settings-changed", "trayNavigate", "daily_activity_updated", "project:updated", "session:new",
// "watcher:status-changed".
std::string_view event_name(const AppEvent& event);

// Tagged form: {"event":tag} for a variant without payload, else {"event":tag,"data":{its table's fields: route,
// id, project_id}}.
std::string to_json(const AppEvent& event);
// Plain payload: null for the variants without payload, {"route":…}, {"id":…}, {"id":…,"projectId":…|null}.
std::string plain_payload(const AppEvent& event);

// Broadcasts `event` under its name with its plain payload. A failure of the shell is dropped: the page only
// loses a refetch hint, and the callers (background tasks) have nobody to report it to.
void emit_app_event(const EventEmitter& emit, const AppEvent& event);

}  // namespace vesk::events
