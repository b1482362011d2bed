// Settings JSON: AppSettings for the page, SettingsInput from the save_settings argument, both through the
// AppSettings field table (json.h). The input reader writes back only "recent_activity".
#include "settings/json.h"

#include <utility>

namespace vesk::settings {

namespace {

using json::value::Read;

// The input is read as the seven AppSettings values; only the name in the reader's messages differs.
constexpr auto kInput = json::renamed(json::table_of<AppSettings>(), "SettingsInput");

}  // namespace

Read<TrayBarSort> json_read(json::Of<TrayBarSort>, const nlohmann::json& v) {
  const std::string* text = nullptr;
  const nlohmann::json* payload = nullptr;
  if (v.is_string()) {
    text = &v.get_ref<const std::string&>();
  } else if (v.is_object()) {
    if (v.size() != 1) return tl::unexpected(std::string("invalid value: map, expected map with a single key"));
    text = &v.begin().key();
    payload = &v.begin().value();
  } else {
    return tl::unexpected(json::value::invalid_type(v, "string or map"));
  }
  static constexpr std::array<std::pair<std::string_view, TrayBarSort>, 4> kTexts = {{
      {"name", TrayBarSort::Name},
      {"progress", TrayBarSort::Progress},
      {"recentActivity", TrayBarSort::RecentActivity},
      {"recent_activity", TrayBarSort::RecentActivity},
  }};
  for (const auto& [name, sort] : kTexts) {
    if (*text != name) continue;
    if (payload && !payload->is_null()) return tl::unexpected(json::value::invalid_type(*payload, "unit"));
    return sort;
  }
  return tl::unexpected("unknown variant `" + *text +
                        "`, expected one of `name`, `progress`, `recentActivity`, `recent_activity`");
}

std::string to_json(const AppSettings& settings) {
  return json::to_text(settings);
}

Read<SettingsInput> read_settings_input(const nlohmann::json& value) {
  auto read = json::value::read_object<AppSettings>(value, kInput);
  if (!read) return tl::unexpected(std::move(read.error()));
  return SettingsInput::from(*read);
}

}  // namespace vesk::settings
