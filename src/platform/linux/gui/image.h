#pragma once
// Images for GTK: an RgbaImage as a GdkPixbuf, and as the ARGB32 pixmap a StatusNotifierItem sends.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "platform/window_shell.h"

namespace corvane::platform::gtk {

// A new pixbuf holding a copy of the pixels (the caller owns the reference); nullptr for an empty
// image.
GdkPixbuf* pixbuf_from_image(const RgbaImage& image);

// The image as one "(iiay)" entry: width, height and ARGB32 pixels in network byte order.
GVariant* argb_pixmap_variant(const RgbaImage& image);

}  // namespace corvane::platform::gtk
