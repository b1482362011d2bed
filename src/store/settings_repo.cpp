// The settings row statements.
#include "store/settings_repo.h"

namespace vesk::store::settings_repo {

namespace {

// Reads and writes the single settings row through two fixed statements, each prepared anew for
// its call. Loading checks the seven columns one after another and returns a row only when all of
// them read, so a bad column gives an error and not a half-filled result. Saving binds the same
// seven values and one timestamp. The link between SQL and code is by position: a change to the
// SELECT list needs matching indices in the loader, and a change to the placeholders needs
// matching bind numbers.
constexpr std::string_view kSelect =
    "SELECT scan_roots_json, hidden_project_ids_json, tray_hidden_project_ids_json, autostart_enabled, "
    "tray_bar_max_projects, tray_bar_sort, global_sessions_default_range "
    "FROM settings "
    "WHERE id = 1";

// ?8 fills both timestamps on insert. The conflict branch does not list created_at, and that
// omission is what preserves the first value on later saves.
constexpr std::string_view kUpsert =
    "INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, tray_hidden_project_ids_json, "
    "autostart_enabled, tray_bar_max_projects, tray_bar_sort, global_sessions_default_range, created_at, "
    "updated_at) "
    "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) "
    "ON CONFLICT(id) DO UPDATE SET "
    "scan_roots_json = excluded.scan_roots_json, "
    "hidden_project_ids_json = excluded.hidden_project_ids_json, "
    "tray_hidden_project_ids_json = excluded.tray_hidden_project_ids_json, "
    "autostart_enabled = excluded.autostart_enabled, "
    "tray_bar_max_projects = excluded.tray_bar_max_projects, "
    "tray_bar_sort = excluded.tray_bar_sort, "
    "global_sessions_default_range = excluded.global_sessions_default_range, "
    "updated_at = excluded.updated_at";

}  // namespace

Result<std::optional<SettingsRow>> load_settings_row(Connection& db) {
  auto stmt = VESK_TRY(db.prepare(kSelect));
  auto has_row = VESK_TRY(stmt.step());
  if (!has_row) return std::optional<SettingsRow>();

  SettingsRow row;
  auto scan_roots = VESK_TRY(stmt.checked_text(0));
  auto hidden = VESK_TRY(stmt.checked_text(1));
  auto tray_hidden = VESK_TRY(stmt.checked_text(2));
  auto autostart = VESK_TRY(stmt.checked_int64(3));
  auto bars = VESK_TRY(stmt.checked_int64(4));
  // Tested while still 64 bits wide, because the cast to uint8_t below would wrap: 256 would
  // become 0.
  if (bars < 0 || bars > 255) {
    return fail(AppError::store("Integer " + std::to_string(bars) + " out of range at index 4"));
  }
  auto sort = VESK_TRY(stmt.checked_text(5));
  auto range = VESK_TRY(stmt.checked_text(6));

  row.scan_roots_json = std::move(scan_roots);
  row.hidden_project_ids_json = std::move(hidden);
  row.tray_hidden_project_ids_json = std::move(tray_hidden);
  row.autostart_enabled = autostart != 0;
  row.tray_bar_max_projects = static_cast<std::uint8_t>(bars);
  row.tray_bar_sort = std::move(sort);
  row.global_sessions_default_range = std::move(range);
  return std::optional<SettingsRow>(std::move(row));
}

Result<void> save_settings_row(Connection& db, const SettingsRow& row, std::int64_t now_seconds) {
  auto stmt = VESK_TRY(db.prepare(kUpsert));
  stmt.bind(1, row.scan_roots_json)
      .bind(2, row.hidden_project_ids_json)
      .bind(3, row.tray_hidden_project_ids_json)
      .bind(4, row.autostart_enabled)
      .bind(5, static_cast<std::int64_t>(row.tray_bar_max_projects))
      .bind(6, row.tray_bar_sort)
      .bind(7, row.global_sessions_default_range)
      .bind(8, now_seconds);
  return stmt.run();
}

}  // namespace vesk::store::settings_repo
