// Tray picture (see the header). The geometry is computed here in whole pixels; cairo only fills rectangles and
// writes the PNG. The pixmap is read straight off the surface: no PNG is written and decoded again on the way.
#include "tray/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <cairo.h>

namespace vesk::tray {

namespace {

// Draws progress bars side by side on a cairo surface and returns them as raw pixels or as PNG
// bytes. Both outputs share one drawing step, which validates the size, picks the number of bars,
// fills them and flushes. Bars stand 4 pixels apart and divide the remaining width equally,
// rounded down. The fit function uses the same division, so the count it allows is one the drawing
// step can paint at 2 pixels or more. The bar count must not be zero here, as it is the divisor.
std::uint32_t bar_width(std::uint32_t width, std::size_t bars) {
  // Signed arithmetic, because the gaps alone can exceed the width: 10 pixels with 5 bars gives
  // -6, which becomes 0 and not a huge unsigned number.
  const std::int64_t free = std::max<std::int64_t>(std::int64_t{width} - 4 * (static_cast<std::int64_t>(bars) - 1), 0);
  return static_cast<std::uint32_t>(free / static_cast<std::int64_t>(bars));
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// cairo may deliver the PNG in several pieces, so each call appends to the vector behind
// `closure`.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The bars on a flushed ARGB32 surface of the picture's size.
tl::expected<Surface, std::string> draw_surface(std::span<const double> progress, const TrayIconSpec& spec) {
  const std::uint32_t w = std::max<std::uint32_t>(spec.width, 1);
  if (spec.template_icon && spec.height != 44) {
    return tl::unexpected(std::string("macOS template tray icons must be rendered at 44px height"));
  }
  const std::uint32_t h = spec.template_icon ? 44 : std::max<std::uint32_t>(spec.height, 1);
  // Checked before the casts to int and before cairo is asked for memory.
  if (w > 32767 || h > 32767) return tl::unexpected(std::string("invalid tray size"));
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
  // cairo returns an error surface and not null on failure, so the status has to be asked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return tl::unexpected(std::string("invalid tray size"));
  }

  // Zero progress gives each placeholder the one-pixel height of an empty bar.
  static constexpr std::array<double, 3> kPlaceholders{0, 0, 0};
  std::span<const double> entries = progress;
  std::size_t drawn = 0;
  if (entries.empty()) {
    entries = kPlaceholders;
    drawn = kPlaceholders.size();
  } else {
    // Takes the width as requested, not the one raised to 1: a width of 0 or 1 fits no bar and the
    // picture stays transparent.
    drawn = fit_bar_count(spec.width, spec.max_bars, entries.size());
  }

  if (drawn > 0) {
    const std::uint32_t bw = bar_width(w, drawn);
    // Placeholders skip the fit, so the width is tested here for them too. The height test
    // protects bar_height, which subtracts 8 from an unsigned number.
    if (bw >= 2 && h > 8) {
      std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
      cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
      for (std::size_t i = 0; i < drawn; ++i) {
        const std::uint32_t bh = bar_height(entries[i], h);
        // Leaves 4 pixels below each bar. At height 44 a full bar is 36 high and starts at 4, so
        // the same margin remains above.
        const std::int64_t top = std::max<std::int64_t>(std::int64_t{h} - bh - 4, 0);
        // Whole-pixel edges keep the bars sharp. With 6-pixel bars the left edges are 0, 10 and
        // 20; all rectangles join one path that is filled once after the loop.
        cairo_rectangle(cr.get(), static_cast<double>(i * (bw + 4)), static_cast<double>(top), bw, bh);
      }
      cairo_fill(cr.get());
    }
  }
  // Pending drawing must reach the memory before picture_of reads the pixels directly.
  cairo_surface_flush(surface.get());
  return surface;
}

// cairo's ARGB32 is one native-endian 32-bit value a pixel with premultiplied colour; the pixmap wants the bytes
// A, R, G, B in that order and straight colour.
TrayPicture picture_of(cairo_surface_t* surface) {
  TrayPicture picture;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride, not by width, since cairo may pad them.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t a = (pixel >> 24) & 0xff;
      std::uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      // Divides the alpha back out: alpha 128 with red 64 gives 127. Opaque pixels need no change,
      // and alpha 0 would divide by zero.
      if (a != 0 && a != 0xff) {
        r = r * 255 / a;
        g = g * 255 / a;
        b = b * 255 / a;
      }
      // The channels were taken out by shifts, so the byte order is the same on every machine.
      for (std::uint32_t byte : {a, r, g, b}) picture.argb.push_back(static_cast<std::uint8_t>(byte));
    }
  }
  return picture;
}

}  // namespace

std::size_t fit_bar_count(std::uint32_t width, std::uint8_t max_bars, std::size_t entries) {
  std::size_t m = std::min<std::size_t>(std::max<std::size_t>(max_bars, 1), entries);
  // Drops one bar at a time until each is at least 2 pixels wide: width 36 with 10 entries ends at
  // 7, where 12 free pixels give 1, then at 6, where 16 give 2.
  while (m >= 2) {
    if (bar_width(width, m) >= 2) return m;
    --m;
  }
  // A single bar has no gaps and takes the whole width. No entries give 0.
  if (m == 1) return width >= 2 ? 1 : 0;
  return 0;
}

std::uint32_t bar_height(double progress, std::uint32_t height) {
  // The height must be at least 8, or this subtraction wraps around.
  const std::uint32_t usable = height - 8;
  // Never above `usable`, so the clamp below gets a valid range even when only one pixel is left.
  const std::uint32_t minimum = std::min<std::uint32_t>(usable, 2);
  // NaN is neither above nor at most 0: it is drawn as no progress.
  if (!(progress > 0)) return 1;
  // At height 44 there are 36 usable pixels: 50% gives 18, while 1% rounds to 0 and is raised to
  // 2, so a started project looks different from an empty one.
  const double scaled = std::round(std::min(progress, 100.0) / 100.0 * usable);
  return std::clamp(static_cast<std::uint32_t>(scaled), minimum, usable);
}

tl::expected<TrayPicture, std::string> draw_tray_icon(std::span<const double> progress, const TrayIconSpec& spec) {
  auto surface = draw_surface(progress, spec);
  if (!surface) return tl::unexpected(std::move(surface).error());
  // The pixels are copied out, so the surface can be freed on return.
  return picture_of(surface->get());
}

tl::expected<std::vector<std::uint8_t>, std::string> render_tray_icon(std::span<const double> progress,
                                                                      const TrayIconSpec& spec) {
  auto surface = draw_surface(progress, spec);
  if (!surface) return tl::unexpected(std::move(surface).error());
  std::vector<std::uint8_t> png;
  const cairo_status_t written = cairo_surface_write_to_png_stream(surface->get(), &append_bytes, &png);
  // A failed write returns cairo's text and drops the bytes collected so far.
  if (written != CAIRO_STATUS_SUCCESS) return tl::unexpected(std::string(cairo_status_to_string(written)));
  return png;
}

}  // namespace vesk::tray
