// The default window icon: a sky-blue rounded square with three white bars (the middle one shortest, the bottom
// one longest and thinnest) on a transparent 256 × 256 picture, drawn once at start-up.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gobject_ptr.h"

namespace vesk::shell {

GObjectPtr<GdkPixbuf> draw_window_icon();

}  // namespace vesk::shell
