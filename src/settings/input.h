// What may be stored as settings: the SettingsInput record the page sends, its normalisation, and the scan-root
// rule that keeps the scanner and the watcher inside the home folder (a root must lie strictly inside it).
// Everything here is pure text and path-component work, except the one check that resolves links: a root that
// is (or passes through) a link is judged by where it leads, when it is saved and when it is walked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "settings/settings.h"

namespace vesk::settings {

// The argument `input` of save_settings: the seven fields of AppSettings, in the same order.
struct SettingsInput {
  std::vector<std::string> scan_roots;
  std::vector<std::string> hidden_project_ids;
  std::vector<std::string> tray_hidden_project_ids;
  bool autostart_enabled = false;
  std::uint8_t tray_bar_max_projects = 8;
  TrayBarSort tray_bar_sort = TrayBarSort::RecentActivity;
  std::string global_sessions_default_range = "7d";

  // The same seven values (used to write the defaults, and to write previous settings back).
  static SettingsInput from(const AppSettings& settings);

  friend bool operator==(const SettingsInput&, const SettingsInput&) = default;
};

// The fixed advice text of every InvalidScanRoot.
inline constexpr std::string_view kScanRootTooBroad =
    "This scan root is too broad. Choose a specific folder inside your home directory, such as ~/Documents or a "
    "project workspace.";

// Scan roots normalised, range normalised, everything else copied unchanged. Roots are not tested here.
AppSettings normalize_settings_input(SettingsInput input);

// Each entry trimmed of Unicode White_Space at both ends, blank entries dropped, order and duplicates kept;
// ["~/Documents"] when nothing remains.
std::vector<std::string> normalize_scan_roots(std::vector<std::string> roots);

// "~" → home; "~/rest" → home joined with rest; anything else taken as a path; the result normalised lexically.
std::filesystem::path expand_home(std::string_view root, const std::filesystem::path& home);

// Drops "." components and empty ones (repeated or trailing "/"); ".." removes the last name (never the root).
// Components that are not valid UTF-8 get U+FFFD in place of the bad bytes.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

// Refuses "/", the home folder itself and anything not inside it (whole components, exact case) with
// InvalidScanRoot{display_path(expanded root), kScanRootTooBroad}.
Result<void> validate_scan_root(std::string_view root, const std::filesystem::path& home);
// Normalises a copy of the list, then tests each entry in order; the first failure is returned.
Result<void> validate_scan_roots(const std::vector<std::string>& roots, const std::filesystem::path& home);

// validate_scan_root, then, when the expanded root exists, the same rule for its real path (links resolved)
// against the home folder's real path; the error names the expanded root as validate_scan_root does. A root
// that does not exist passes: there is nothing to walk.
Result<void> validate_scan_root_resolved(std::string_view root, const std::filesystem::path& home);
Result<void> validate_scan_roots_resolved(const std::vector<std::string>& roots, const std::filesystem::path& home);

// The path's text with U+FFFD in place of bytes that are not valid UTF-8.
std::string display_path(const std::filesystem::path& path);

}  // namespace vesk::settings
