// The settings record (AppSettings), its stored row form, and the two operations every reader and writer uses.
// There is no in-memory copy: each caller loads row 1 again. A missing row is written with the defaults on the
// first load. Stored scan roots are NOT checked on load, so a moved home folder cannot lock the user out of the
// settings view; the scanner and the watcher check each root themselves before they use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "store/connection.h"
#include "store/pool.h"
#include "store/settings_repo.h"

namespace vesk::settings {

// Order of the tray bars. Each value has one text, used in the row and in the JSON sent to the page.
enum class TrayBarSort { Name, Progress, RecentActivity };

// "name", "progress", "recent_activity".
std::string_view tray_bar_sort_text(TrayBarSort sort);
// Exactly one of the three texts (byte for byte); anything else is none. The input-only form "recentActivity"
// is the JSON reader's business, not accepted here.
std::optional<TrayBarSort> tray_bar_sort_from_text(std::string_view text);

struct AppSettings {
  std::vector<std::string> scan_roots;
  std::vector<std::string> hidden_project_ids;
  std::vector<std::string> tray_hidden_project_ids;
  bool autostart_enabled = false;
  std::uint8_t tray_bar_max_projects = 8;
  TrayBarSort tray_bar_sort = TrayBarSort::RecentActivity;
  std::string global_sessions_default_range = "7d";

  // ["~/Documents"], nothing hidden, launch at login off, 8 bars, recent_activity, "7d".
  static AppSettings defaults();

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The text of a default range: "7d", "30d", "90d" or "all" unchanged (byte for byte), anything else "7d".
std::string normalize_range(std::string_view range);

// Row → record: parses the three JSON lists (Store with the JSON reader's message on a fault), normalises the
// scan roots, maps the sort text (Store "unknown tray sort value: …"), normalises the range.
Result<AppSettings> settings_from_row(const store::settings_repo::SettingsRow& row);
// Record → row: the lists as compact JSON arrays, the sort text, the range normalised once more.
Result<store::settings_repo::SettingsRow> settings_to_row(const AppSettings& settings);

// Whole seconds since the Unix epoch; 0 when the clock reads a time before it.
std::int64_t now_unix_seconds();

struct SettingsInput;  // settings/input.h

// Synchronous forms on a connection the caller already holds (blocking worker threads only).
// load: reads row 1; a missing row stores the defaults (lexical root check only) and returns them.
Result<AppSettings> load_settings(store::Connection& db, const std::filesystem::path& home);
// store: checks the input's scan roots, links resolved (InvalidScanRoot of the first failing one; nothing
// written), normalises the input, writes row 1 and returns the normalised settings that were written.
Result<AppSettings> store_settings(store::Connection& db, const std::filesystem::path& home, SettingsInput input);

// Writes a record exactly as given, without the scan-root check or normalisation, with a new updated_at. Only
// for putting back what load_settings returned (a failed save's restore): a stored root that has gone stale
// since (home folder moved) must not stop the row from being restored whole.
Result<void> store_settings_unchecked(store::Connection& db, const AppSettings& settings);

// The asynchronous forms: one pooled connection, the work on a blocking worker.
asio::awaitable<Result<AppSettings>> load_settings(store::Pool& pool, std::filesystem::path home);
asio::awaitable<Result<AppSettings>> store_settings(store::Pool& pool, std::filesystem::path home, SettingsInput input);
asio::awaitable<Result<void>> store_settings_unchecked(store::Pool& pool, AppSettings settings);

}  // namespace vesk::settings
