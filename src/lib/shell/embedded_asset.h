#pragma once
// The page's files as the build embeds them: each file of dist/ compressed with Brotli, under its
// path below the site root. The table and the window icon are generated at build time by
// tools/embed into the program (nothing is read from disk at run time).

#include <span>
#include <string_view>

namespace corvane {

struct EmbeddedAsset {
  std::string_view path;                 // below the site root, beginning with "/"
  std::span<const unsigned char> data;   // the file's bytes compressed with Brotli
};

// The page's files (dist/), sorted by path. Defined by the generated source of the program.
std::span<const EmbeddedAsset> embedded_page_assets();

// The application icon, icons/32x32.png, as PNG bytes. Defined by the generated source.
std::span<const unsigned char> embedded_window_icon_png();

}  // namespace corvane
