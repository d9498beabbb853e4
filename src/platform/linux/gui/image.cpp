/*
 * Converts between PNG bytes, the RgbaImage pixel list (four bytes R, G, B, A per pixel, rows top
 * to bottom with no padding) and the forms GTK code needs. decode_png reads the PNG through a
 * GdkPixbuf loader and copies it row by row into that list. pixbuf_from_image wraps a copy of the
 * list in a new pixbuf, and argb_pixmap_variant reorders it into the pixmap a StatusNotifierItem
 * sends.
 */
#include "platform/linux/gui/image.h"

#include <cstring>
#include <vector>

namespace corvane::platform {

Result<RgbaImage> decode_png(std::string_view bytes) {
  if (bytes.empty()) return make_error("no PNG data");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return make_error("no PNG reader is installed");
  GError* error = nullptr;
  bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // Close runs even after a failed write so the loader is finished. The error slot is passed only
  // when it is still empty, since a GError must not be set twice.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) {
    std::string text = error != nullptr ? error->message : "the PNG data does not read";
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    return make_error(text);
  }
  // The pixbuf stays valid until the loader is released at the end, after the copy is made.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
  if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(loader);
    return make_error("the PNG data is not an 8-bit RGB image");
  }

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // The row stride can be larger than width times channels, so each row is found through the
  // stride. For example, a 3-pixel RGB row holds 9 bytes but may start 12 bytes after the previous
  // one.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const guchar* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      // Three-channel images get an opaque alpha of 255.
      image.pixels.insert(image.pixels.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
    }
  }
  g_object_unref(loader);
  return image;
}

namespace gtk {

GdkPixbuf* pixbuf_from_image(const RgbaImage& image) {
  // The pixel count must match the size exactly; a 2×2 image needs 16 bytes.
  if (image.pixels.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  // The row stride is width × 4 because RgbaImage rows have no padding. The pixbuf keeps its own
  // reference to bytes, so releasing ours next is fine.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

GVariant* argb_pixmap_variant(const RgbaImage& image) {
  std::vector<guchar> argb;
  argb.reserve(image.pixels.size());
  // The test i + 3 < size skips any partial trailing pixel. Each R G B A group becomes A R G B;
  // for example, 10 20 30 255 becomes 255 10 20 30.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    argb.insert(argb.end(), {image.pixels[i + 3], image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
  }
  // The floating array is taken over by the "@ay" slot of the tuple built next.
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  return g_variant_new("(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height), data);
}

}  // namespace gtk

}  // namespace corvane::platform
