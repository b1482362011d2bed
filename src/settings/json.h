// JSON of the settings: AppSettings as the page receives it, and SettingsInput read from the `input` argument of
// save_settings (a parsed JSON value: object by keys, or array of the seven values by position). Both come from
// one field table: SettingsInput holds the same seven values under the same keys.
#pragma once

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_fields.h"
#include "core/json_value.h"
#include "settings/input.h"
#include "settings/settings.h"

namespace vesk::settings {

// The sort's JSON text (tray_bar_sort_text) and every value it can take.
inline std::string_view json_text(TrayBarSort sort) {
  return tray_bar_sort_text(sort);
}
constexpr std::array<TrayBarSort, 3> json_values(json::Of<TrayBarSort>) {
  return {TrayBarSort::Name, TrayBarSort::Progress, TrayBarSort::RecentActivity};
}
// Its text, or an object whose single key is the text (and whose value is null); "recentActivity" is accepted
// beside "recent_activity" (older pages sent it).
json::value::Read<TrayBarSort> json_read(json::Of<TrayBarSort>, const nlohmann::json& value);

constexpr auto json_table(json::Of<AppSettings>) {
  using S = AppSettings;
  return json::record<S>(
      "AppSettings", json::field("scanRoots", &S::scan_roots), json::field("hiddenProjectIds", &S::hidden_project_ids),
      json::field("trayHiddenProjectIds", &S::tray_hidden_project_ids),
      json::field("autostartEnabled", &S::autostart_enabled),
      json::field("trayBarMaxProjects", &S::tray_bar_max_projects), json::field("trayBarSort", &S::tray_bar_sort),
      json::field("globalSessionsDefaultRange", &S::global_sessions_default_range));
}

// {"scanRoots":[…],"hiddenProjectIds":[…],"trayHiddenProjectIds":[…],"autostartEnabled":…,
//  "trayBarMaxProjects":…,"trayBarSort":"name"|"progress"|"recent_activity","globalSessionsDefaultRange":…}
std::string to_json(const AppSettings& settings);

// The reader's message on a fault (no position: the value is already parsed), e.g. "missing field `trayBarSort`",
// "invalid value: integer `256`, expected u8", "invalid length 6, expected struct SettingsInput with 7 elements",
// "unknown variant `Name`, expected one of `name`, `progress`, `recentActivity`, `recent_activity`".
json::value::Read<SettingsInput> read_settings_input(const nlohmann::json& value);

}  // namespace vesk::settings
