// Test helper: a tray PNG decoded into rows of '#' (black, opaque) and '.' (transparent); any other pixel is '?'.
#pragma once

#include <cairo.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vesk::testing {

struct Picture {
  int width = 0;
  int height = 0;
  int colour_type = -1;  // from the PNG header
  std::vector<std::string> rows;
};

namespace detail {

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

}  // namespace detail

inline Picture decode_picture(const std::vector<std::uint8_t>& png) {
  Picture p;
  if (png.size() > 25) p.colour_type = png[25];
  detail::Reader reader{&png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&detail::read, &reader);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(surface, &cairo_surface_destroy);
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
