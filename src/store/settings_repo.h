// The settings row (id 1 of `settings`): one SELECT and one upsert. The repository does not look inside the JSON
// texts; their content belongs to the settings service. Both statements run in autocommit mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "store/connection.h"

namespace vesk::store::settings_repo {

// The stored form of the settings, one field per column, in the order of the statements.
struct SettingsRow {
  std::string scan_roots_json;
  std::string hidden_project_ids_json;
  std::string tray_hidden_project_ids_json;
  bool autostart_enabled = false;
  std::uint8_t tray_bar_max_projects = 8;
  std::string tray_bar_sort;
  std::string global_sessions_default_range;

  friend bool operator==(const SettingsRow&, const SettingsRow&) = default;
};

// Row 1, or none when the table is empty. Store when a column does not read: a text column that is not TEXT,
// a flag that is not INTEGER (any non-zero integer is true), a bar count that is not an INTEGER in 0..255.
Result<std::optional<SettingsRow>> load_settings_row(Connection& db);

// Inserts row 1 with created_at = updated_at = now_seconds, or overwrites the seven values and updated_at of the
// existing row (its created_at is kept).
Result<void> save_settings_row(Connection& db, const SettingsRow& row, std::int64_t now_seconds);

}  // namespace vesk::store::settings_repo
