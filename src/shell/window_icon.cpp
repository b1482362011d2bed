// Drawn with cairo rather than shipped as a file: the executable stays self-contained.
#include "shell/window_icon.h"

#include <cairo.h>
#include <gdk/gdk.h>

namespace vesk::shell {

namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

GObjectPtr<GdkPixbuf> draw_window_icon() {
  constexpr int kSize = 256;
  constexpr double kSquare = 161;
  const double origin = (kSize - kSquare) / 2;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);

  cairo_set_source_rgb(cr, 56 / 255.0, 189 / 255.0, 248 / 255.0);
  rounded_rect(cr, origin, origin, kSquare, kSquare, 36);
  cairo_fill(cr);

  // Three left-aligned bars: top medium, middle shortest, bottom longest and thinnest.
  cairo_set_source_rgb(cr, 1, 1, 1);
  const double left = origin + 30;
  rounded_rect(cr, left, origin + 36, 70, 20, 8);
  rounded_rect(cr, left, origin + 72, 46, 20, 8);
  rounded_rect(cr, left, origin + 110, 100, 14, 6);
  cairo_fill(cr);

  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize);
  cairo_surface_destroy(surface);
  return GObjectPtr<GdkPixbuf>(pixbuf);
}

}  // namespace vesk::shell
