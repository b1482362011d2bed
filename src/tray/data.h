// What the tray shows, derived from the project rows and the settings: the selection and its three orders, the
// fit to the picture, the texts and the menu model. Pure apart from drawing the picture; the platform layer turns
// the menu model into its own menu. Names compare by their full Unicode lower-case form (ICU, root locale),
// byte by byte in UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "settings/settings.h"
#include "store/project_repo.h"
#include "tray/render.h"

namespace vesk::tray {

struct TrayProject {
  std::string id;
  std::string name;
  double progress = 0.0;  // percent, unclamped
  std::optional<std::int64_t> last_activity_at;

  friend bool operator==(const TrayProject&, const TrayProject&) = default;
};

struct TrayData {
  std::vector<TrayProject> shown_projects;  // display order, at most 16
  std::string tooltip;
  TrayPicture icon;
  std::map<std::string, std::string> next_commands;  // shown project id → next command
  std::size_t project_count = 0;
  double average_progress = 0.0;
};

struct TrayVisuals {
  TrayPicture icon;
  std::string tooltip;
};

// The project fields the tray reads, from a stored row.
struct TrayRow {
  std::string id;
  std::string name;
  double progress = 0.0;
  std::optional<std::int64_t> last_activity_at;
  std::string next_command;
};
TrayRow tray_row(const store::project_repo::StoredProject& row);

// The full Unicode lower-case mapping of a UTF-8 text (invalid sequences stay as they are).
std::string lower_name(std::string_view name);

// Drops hidden and tray-hidden projects, orders the rest by `sort` (stable) and keeps max(max_bars, 1).
std::vector<TrayProject> select_tray_projects(std::span<const TrayRow> rows, std::span<const std::string> hidden_ids,
                                              std::span<const std::string> tray_hidden_ids, settings::TrayBarSort sort,
                                              std::uint8_t max_bars);

// Picture width for `kept` projects (32 for none), before the bar fit.
std::uint32_t tray_picture_width(std::size_t kept);

// Selection, fit, texts and picture. Io (InvalidArgument) with the renderer's text when the picture cannot be
// drawn.
Result<TrayData> build_tray_data(std::span<const TrayRow> rows, std::span<const std::string> hidden_ids,
                                 std::span<const std::string> tray_hidden_ids, settings::TrayBarSort sort,
                                 std::uint8_t max_bars);
Result<TrayData> build_tray_data(std::span<const TrayRow> rows, const settings::AppSettings& settings);

// The start-up picture (three placeholder bars in 32 × 44) and "0 active projects". Io on a render failure.
Result<TrayVisuals> initial_tray_visuals();

// clamp(x, 0, 100) to the nearest integer, halves away from zero.
int percent(double progress);
std::string tooltip_text(std::span<const TrayProject> shown, std::size_t count);
std::string project_bar_label(const TrayProject& project);
std::string overview_line(std::size_t count, double average);
std::string project_menu_title(const TrayProject& project);
std::string project_detail_line(const TrayProject& project);

// The menu as plain data; the platform layer renders it. A separator has no id and no text.
struct TrayMenuEntry {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  std::vector<TrayMenuEntry> children;  // Submenu only

  friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};
using TrayMenu = std::vector<TrayMenuEntry>;

// Show Dashboard, Preferences, the overview line, a separator, one submenu per shown project, a separator, Quit.
TrayMenu build_tray_menu(const TrayData* data);

}  // namespace vesk::tray
