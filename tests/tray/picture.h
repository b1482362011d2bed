// Test helper: a tray picture (PNG bytes or the pixmap form) as rows of '#' (black, opaque) and '.' (transparent);
// any other pixel is '?'. Also the pixmap a PNG decodes to, the way the status-notifier item once made it.
#pragma once

#include <cairo.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tray/render.h"

namespace vesk::testing {

struct Picture {
  int width = 0;
  int height = 0;
  int colour_type = -1;  // from the PNG header
  std::vector<std::string> rows;
};

namespace detail {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct Reader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t offset = 0;
};

inline cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (r->bytes->size() - r->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->offset, length);
  r->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

inline Surface decode(const std::vector<std::uint8_t>& png) {
  Reader reader{&png};
  return Surface(cairo_image_surface_create_from_png_stream(&read, &reader), &cairo_surface_destroy);
}

}  // namespace detail

inline Picture decode_picture(const std::vector<std::uint8_t>& png) {
  Picture p;
  if (png.size() > 25) p.colour_type = png[25];
  const detail::Surface owned = detail::decode(png);
  cairo_surface_t* surface = owned.get();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return p;
  p.width = cairo_image_surface_get_width(surface);
  p.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < p.height; ++y) {
    std::string row;
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t px = pixels[x];
      row += px == 0xff000000u ? '#' : px == 0 ? '.' : '?';
    }
    p.rows.push_back(std::move(row));
  }
  return p;
}

// The same rows from the pixmap form (A, R, G, B bytes a pixel). No colour type: it is no PNG.
inline Picture decode_picture(const tray::TrayPicture& picture) {
  Picture p;
  p.width = static_cast<int>(picture.width);
  p.height = static_cast<int>(picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 4;
      const auto* px = picture.argb.data() + at;
      const bool black = px[0] == 0xff && px[1] == 0 && px[2] == 0 && px[3] == 0;
      const bool clear = px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0;
      row += black ? '#' : clear ? '.' : '?';
    }
    p.rows.push_back(std::move(row));
  }
  return p;
}

// A PNG decoded with cairo and turned into the pixmap form: cairo's native-endian premultiplied ARGB32 pixel by
// pixel into A, R, G, B bytes with straight colour. Empty when the bytes do not decode.
inline tray::TrayPicture pixmap_of_png(const std::vector<std::uint8_t>& png) {
  tray::TrayPicture out;
  const detail::Surface surface = detail::decode(png);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return out;
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const bool has_alpha = cairo_image_surface_get_format(surface.get()) == CAIRO_FORMAT_ARGB32;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t a = has_alpha ? (pixel >> 24) & 0xff : 0xff;
      std::uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      if (a != 0 && a != 0xff) {
        r = r * 255 / a;
        g = g * 255 / a;
        b = b * 255 / a;
      }
      for (std::uint32_t byte : {a, r, g, b}) out.argb.push_back(static_cast<std::uint8_t>(byte));
    }
  }
  return out;
}

inline std::string black_spans(const Picture& picture, int row) {
  std::string out;
  const std::string& r = picture.rows.at(static_cast<std::size_t>(row));
  for (std::size_t x = 0; x < r.size();) {
    if (r[x] != '#') {
      ++x;
      continue;
    }
    std::size_t end = x;
    while (end + 1 < r.size() && r[end + 1] == '#') ++end;
    if (!out.empty()) out += ',';
    out += std::to_string(x) + "-" + std::to_string(end);
    x = end + 1;
  }
  return out;
}

}  // namespace vesk::testing
