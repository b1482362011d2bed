// Settings service: the mapping between AppSettings and its row, and the load and store operations. Every load
// reads the row again; only a missing row is written (with the defaults). Stored scan roots are not checked on
// load: a root that no longer lies inside the home folder must still let the user open and fix the settings.
#include "settings/settings.h"

#include <chrono>
#include <utility>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "settings/input.h"

namespace vesk::settings {

namespace {

std::string string_list_json(const std::vector<std::string>& items) {
  json::Writer w;
  w.begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
  return std::move(w).take();
}

}  // namespace

std::string_view tray_bar_sort_text(TrayBarSort sort) {
  switch (sort) {
    case TrayBarSort::Name: return "name";
    case TrayBarSort::Progress: return "progress";
    case TrayBarSort::RecentActivity: return "recent_activity";
  }
  return "recent_activity";
}

std::optional<TrayBarSort> tray_bar_sort_from_text(std::string_view text) {
  if (text == "name") return TrayBarSort::Name;
  if (text == "progress") return TrayBarSort::Progress;
  if (text == "recent_activity") return TrayBarSort::RecentActivity;
  return std::nullopt;
}

AppSettings AppSettings::defaults() {
  AppSettings s;
  s.scan_roots = {"~/Documents"};
  return s;
}

std::string normalize_range(std::string_view range) {
  if (range == "7d" || range == "30d" || range == "90d" || range == "all") return std::string(range);
  return "7d";
}

Result<AppSettings> settings_from_row(const store::settings_repo::SettingsRow& row) {
  AppSettings s;
  auto roots = VESK_TRY(json::read_string_list(row.scan_roots_json));
  s.scan_roots = normalize_scan_roots(std::move(roots));
  s.hidden_project_ids = VESK_TRY(json::read_string_list(row.hidden_project_ids_json));
  s.tray_hidden_project_ids = VESK_TRY(json::read_string_list(row.tray_hidden_project_ids_json));
  auto sort = tray_bar_sort_from_text(row.tray_bar_sort);
  if (!sort) return fail(AppError::store("unknown tray sort value: " + row.tray_bar_sort));
  s.tray_bar_sort = *sort;
  s.global_sessions_default_range = normalize_range(row.global_sessions_default_range);
  s.autostart_enabled = row.autostart_enabled;
  s.tray_bar_max_projects = row.tray_bar_max_projects;
  return s;
}

Result<store::settings_repo::SettingsRow> settings_to_row(const AppSettings& settings) {
  store::settings_repo::SettingsRow row;
  row.scan_roots_json = string_list_json(settings.scan_roots);
  row.hidden_project_ids_json = string_list_json(settings.hidden_project_ids);
  row.tray_hidden_project_ids_json = string_list_json(settings.tray_hidden_project_ids);
  row.tray_bar_sort = std::string(tray_bar_sort_text(settings.tray_bar_sort));
  row.global_sessions_default_range = normalize_range(settings.global_sessions_default_range);
  row.autostart_enabled = settings.autostart_enabled;
  row.tray_bar_max_projects = settings.tray_bar_max_projects;
  return row;
}

std::int64_t now_unix_seconds() {
  const auto since =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::int64_t>(since.count());
}

namespace {

// Writes the input after the lexical root rule only; the caller has checked more when it had to.
Result<AppSettings> write_settings(store::Connection& db, const std::filesystem::path& home, SettingsInput input) {
  VESK_TRY(validate_scan_roots(input.scan_roots, home));
  AppSettings settings = normalize_settings_input(std::move(input));
  auto row = VESK_TRY(settings_to_row(settings));
  VESK_TRY(store::settings_repo::save_settings_row(db, row, now_unix_seconds()));
  return settings;
}

}  // namespace

Result<AppSettings> load_settings(store::Connection& db, const std::filesystem::path& home) {
  auto row = VESK_TRY(store::settings_repo::load_settings_row(db));
  // The defaults are written as they are, wherever ~/Documents leads: the scan refuses a root that leads out of
  // the home folder, and a start must not fail over a setting the user never made.
  if (!row) return write_settings(db, home, SettingsInput::from(AppSettings::defaults()));
  return settings_from_row(*row);
}

Result<AppSettings> store_settings(store::Connection& db, const std::filesystem::path& home, SettingsInput input) {
  VESK_TRY(validate_scan_roots_resolved(input.scan_roots, home));
  return write_settings(db, home, std::move(input));
}

Result<void> store_settings_unchecked(store::Connection& db, const AppSettings& settings) {
  auto row = VESK_TRY(settings_to_row(settings));
  return store::settings_repo::save_settings_row(db, row, now_unix_seconds());
}

// The closures are named locals: see store::Pool::run on lambda temporaries inside co_await.
asio::awaitable<Result<AppSettings>> load_settings(store::Pool& pool, std::filesystem::path home) {
  auto work = [home = std::move(home)](store::Connection& db) { return load_settings(db, home); };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<AppSettings>> store_settings(store::Pool& pool, std::filesystem::path home,
                                                    SettingsInput input) {
  auto work = [home = std::move(home), input = std::move(input)](store::Connection& db) {
    return store_settings(db, home, input);
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<void>> store_settings_unchecked(store::Pool& pool, AppSettings settings) {
  auto work = [settings = std::move(settings)](store::Connection& db) {
    return store_settings_unchecked(db, settings);
  };
  co_return co_await pool.run(std::move(work));
}

}  // namespace vesk::settings
