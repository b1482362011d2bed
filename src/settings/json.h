// JSON of the settings: AppSettings as the page receives it, and SettingsInput read from the `input` argument of
// save_settings (a parsed JSON value: object by keys, or array of the seven values by position).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/json_value.h"
#include "core/json_writer.h"
#include "settings/input.h"
#include "settings/settings.h"

namespace vesk::settings {

// {"scanRoots":[…],"hiddenProjectIds":[…],"trayHiddenProjectIds":[…],"autostartEnabled":…,
//  "trayBarMaxProjects":…,"trayBarSort":"name"|"progress"|"recent_activity","globalSessionsDefaultRange":…}
void write_json(json::Writer& w, const AppSettings& settings);
std::string to_json(const AppSettings& settings);

// The reader's message on a fault (no position: the value is already parsed), e.g. "missing field `trayBarSort`",
// "invalid value: integer `256`, expected u8", "invalid length 6, expected struct SettingsInput with 7 elements",
// "unknown variant `Name`, expected one of `name`, `progress`, `recentActivity`, `recent_activity`".
json::value::Read<SettingsInput> read_settings_input(const nlohmann::json& value);

}  // namespace vesk::settings
