// Tray picture: one black bar per project on a transparent canvas, as the pixels the status-notifier item sends
// (ARGB, network byte order) or as PNG bytes. Both come from the one cairo surface the bars are drawn on. Every
// rectangle has whole-pixel corners, so each pixel is fully black or fully transparent; cairo's premultiplied
// ARGB32 is then the same as straight alpha, and its PNG writer gives 8-bit RGBA (colour type 6).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace vesk::tray {

struct TrayIconSpec {
  std::uint32_t width = 32;
  std::uint32_t height = 44;
  std::uint8_t max_bars = 8;  // 0 counts as 1
  bool template_icon = false;
};

// How many of `entries` bars fit into `width` (at least 2 px a bar, 4 px gaps), capped by `max_bars`.
std::size_t fit_bar_count(std::uint32_t width, std::uint8_t max_bars, std::size_t entries);

// Height in pixels of the bar for `progress` (percent) on a canvas `height` high.
std::uint32_t bar_height(double progress, std::uint32_t height);

// A picture in the status-notifier pixmap form: 4 bytes a pixel, row by row, alpha, red, green, blue (a 32-bit
// ARGB value in network byte order), alpha not premultiplied.
struct TrayPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> argb;
  friend bool operator==(const TrayPicture&, const TrayPicture&) = default;
};

// The picture for `progress` (left to right). An empty list draws three placeholder bars at 0.
// Errors (texts): "macOS template tray icons must be rendered at 44px height", "invalid tray size".
tl::expected<TrayPicture, std::string> draw_tray_icon(std::span<const double> progress, const TrayIconSpec& spec);

// The same picture as PNG bytes, for a file a person looks at. Errors: draw_tray_icon's, or the PNG writer's text.
tl::expected<std::vector<std::uint8_t>, std::string> render_tray_icon(std::span<const double> progress,
                                                                      const TrayIconSpec& spec);

}  // namespace vesk::tray
