// AppEvent: the broadcast events that tell the page its cached data changed (and the tray's navigation request).
// Each has a tag (its tagged JSON form {"event":tag,"data":{...}}), an event name (what the shell delivers it as)
// and a plain payload (what emit_app_event sends). Two forms exist because the page reads both: the settings
// save and the tray send the tagged form, the watcher's events carry the plain one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.h"

namespace vesk::events {

struct SettingsChanged {
  friend bool operator==(const SettingsChanged&, const SettingsChanged&) = default;
};
struct TrayNavigate {
  std::string route;  // "/", "/settings" or "/project/<id>"
  friend bool operator==(const TrayNavigate&, const TrayNavigate&) = default;
};
struct DailyActivityUpdated {
  friend bool operator==(const DailyActivityUpdated&, const DailyActivityUpdated&) = default;
};
struct ProjectUpdated {
  std::string id;
  friend bool operator==(const ProjectUpdated&, const ProjectUpdated&) = default;
};
struct SessionNew {
  std::string id;
  std::optional<std::string> project_id;
  friend bool operator==(const SessionNew&, const SessionNew&) = default;
};
struct WatcherStatusChanged {
  friend bool operator==(const WatcherStatusChanged&, const WatcherStatusChanged&) = default;
};

using AppEvent =
    std::variant<SettingsChanged, TrayNavigate, DailyActivityUpdated, ProjectUpdated, SessionNew, WatcherStatusChanged>;

// "settingsChanged", "trayNavigate", "daily_activity_updated", "project:updated", "session:new",
// "watcher:status-changed".
std::string_view tag(const AppEvent& event);
// "settings-changed", "trayNavigate", "daily_activity_updated", "project:updated", "session:new",
// "watcher:status-changed".
std::string_view event_name(const AppEvent& event);

// Tagged form: {"event":tag} for a variant without payload, else {"event":tag,"data":{fields under their own
// names: route, id, project_id}}.
std::string to_json(const AppEvent& event);
// Plain payload: null for the variants without payload, {"route":…}, {"id":…}, {"id":…,"projectId":…|null}.
std::string plain_payload(const AppEvent& event);

// Broadcasts `event` under its name with its plain payload. A failure of the shell is dropped: the page only
// loses a refetch hint, and the callers (background tasks) have nobody to report it to.
void emit_app_event(const EventEmitter& emit, const AppEvent& event);

}  // namespace vesk::events
