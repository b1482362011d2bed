// Settings JSON: AppSettings for the page, SettingsInput from the save_settings argument. The input reader
// accepts "recentActivity" beside "recent_activity" (older pages sent it) and writes back only the latter.
#include "settings/json.h"

#include <array>
#include <utility>

namespace vesk::settings {

namespace {

using json::FieldSpec;
using json::Presence;
using json::RecordSpec;
using json::value::Read;

constexpr FieldSpec kInputFields[] = {{"scanRoots", Presence::Required},
                                      {"hiddenProjectIds", Presence::Required},
                                      {"trayHiddenProjectIds", Presence::Required},
                                      {"autostartEnabled", Presence::Required},
                                      {"trayBarMaxProjects", Presence::Required},
                                      {"trayBarSort", Presence::Required},
                                      {"globalSessionsDefaultRange", Presence::Required}};
constexpr RecordSpec kInput{"struct SettingsInput", kInputFields};

void write_list(json::Writer& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
}

// An enumerated value: its text, or an object whose single key is the text (and whose value is null).
Read<TrayBarSort> read_tray_bar_sort(const nlohmann::json& v) {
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

template <class T>
Read<void> into(T& target, Read<T> value) {
  if (!value) return tl::unexpected(std::move(value.error()));
  target = std::move(*value);
  return {};
}

}  // namespace

void write_json(json::Writer& w, const AppSettings& s) {
  w.begin_object();
  w.key("scanRoots");
  write_list(w, s.scan_roots);
  w.key("hiddenProjectIds");
  write_list(w, s.hidden_project_ids);
  w.key("trayHiddenProjectIds");
  write_list(w, s.tray_hidden_project_ids);
  w.key("autostartEnabled").boolean(s.autostart_enabled);
  w.key("trayBarMaxProjects").unsigned_integer(s.tray_bar_max_projects);
  w.key("trayBarSort").string(tray_bar_sort_text(s.tray_bar_sort));
  w.key("globalSessionsDefaultRange").string(s.global_sessions_default_range);
  w.end_object();
}

std::string to_json(const AppSettings& settings) {
  json::Writer w;
  write_json(w, settings);
  return std::move(w).take();
}

Read<SettingsInput> read_settings_input(const nlohmann::json& value) {
  SettingsInput out;
  auto ok = json::value::read_record(value, kInput, [&](std::size_t i, const nlohmann::json& v) -> Read<void> {
    switch (i) {
      case 0: return into(out.scan_roots, json::value::read_string_list(v));
      case 1: return into(out.hidden_project_ids, json::value::read_string_list(v));
      case 2: return into(out.tray_hidden_project_ids, json::value::read_string_list(v));
      case 3: return into(out.autostart_enabled, json::value::read_bool(v));
      case 4: return into(out.tray_bar_max_projects, json::value::read_u8(v));
      case 5: return into(out.tray_bar_sort, read_tray_bar_sort(v));
      default: return into(out.global_sessions_default_range, json::value::read_string(v));
    }
  });
  if (!ok) return tl::unexpected(std::move(ok.error()));
  return out;
}

}  // namespace vesk::settings
