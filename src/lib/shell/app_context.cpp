/*
 * Builds the read-only AppContext the shell starts from. It first checks that the embedded page
 * has /index.html, then decodes and checks the window icon, then fills in identity, build settings
 * and the main window's options, and finally collects the origins the page counts as its own.
 * shell_settings derives the shell's settings from the context. It supplies closures that serve
 * page files from the embedded table and test whether an address belongs to one of those origins.
 */
#include "lib/shell/app_context.h"

#include <algorithm>

#include "lib/shell/page_files.h"

namespace corvane {

namespace {

// Set by the build (option CORVANE_DEV_SERVER): a development build loads the page from the
// development server instead of the embedded files. Never a run-time switch.
constexpr std::string_view kDevServerUrl = CORVANE_DEV_SERVER_URL;
// Used only when the build supplies no URL; in that case use_dev_server is false, so this address
// is recorded but never loaded.
constexpr std::string_view kDefaultDevServerUrl = "http://127.0.0.1:1420/";

// Accepts only an image that decodes, is 32 by 32 with 32 * 32 * 4 = 4096 bytes, and has every
// alpha byte at 255.
Result<platform::RgbaImage> read_window_icon(std::span<const unsigned char> png) {
  auto image = platform::decode_png(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  if (!image) return make_error("the application icon icons/32x32.png does not read: " + image.error());
  const auto& pixels = image.value().pixels;
  if (image.value().width != 32 || image.value().height != 32 || pixels.size() != 32 * 32 * 4) {
    return make_error("the application icon icons/32x32.png is not 32 by 32 pixels");
  }
  // Starts at index 3 and steps by 4, visiting the fourth byte of each four-byte pixel; every one
  // of them must be 255.
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 255) return make_error("the application icon icons/32x32.png has pixels that are not opaque");
  }
  return image;
}

}  // namespace

Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets, std::span<const unsigned char> icon_png) {
  // The page is checked before the icon, so a context lacking both reports the missing page.
  if (find_page_file(assets, "/index.html") == nullptr) {
    return make_error("the embedded page has no /index.html");
  }
  auto icon = read_window_icon(icon_png);
  if (!icon) return make_error(icon.error());

  AppIdentity identity{
      .product_name = "corvane",
      .version = std::string(kAppVersion),
      .semantic_version = {0, 2, 0},
      .identifier = std::string(kAppIdentifier),
      .package_name = "corvane",
      .package_description = "Gerenciador de processos dev (Node/Python/Docker)",
  };

  // An empty build URL both selects the fallback address and switches the development server off.
  BuildSettings build{
      .dev_server_url = kDevServerUrl.empty() ? std::string(kDefaultDevServerUrl) : std::string(kDevServerUrl),
      .use_dev_server = !kDevServerUrl.empty(),
      .front_end_dist = "../dist",
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"},
  };

  // The window is created hidden; setup_app shows it unless the program started in the background.
  platform::WindowOptions main_window{
      .label = std::string(kMainWindow),
      .page = "index.html",
      .title = "corvane \u2014 gerenciador de processos dev",
      .width = 1400,
      .height = 860,
      .min_width = 1000,
      .min_height = 600,
      .decorations = false,
      .visible = false,
      .resizable = true,
      .background = {7, 8, 10, 255},
  };

  // The embedded page's origin comes first, then, in development builds, the development server's
  // origin. An address whose origin cannot be read is skipped silently.
  std::vector<std::string> own_origins;
  if (auto origin = page_origin(platform::own_page_address(main_window.page))) own_origins.push_back(*origin);
  if (build.use_dev_server) {
    if (auto origin = page_origin(build.dev_server_url)) own_origins.push_back(*origin);
  }

  return AppContext{
      .identity = std::move(identity),
      .build = std::move(build),
      .windows = {std::move(main_window)},
      .permissions = PermissionSet({std::string(kMainWindow)}, std::move(own_origins)),
      .assets = assets,
      .default_icon = std::move(icon).value(),
  };
}

platform::ShellSettings shell_settings(const AppContext& context) {
  platform::ShellSettings settings;
  settings.identifier = context.identity.identifier;
  settings.windows = context.windows;
  settings.default_icon = context.default_icon;
  if (context.build.use_dev_server) settings.dev_server_url = context.build.dev_server_url;
  auto assets = context.assets;
  // The closure copies the span, which still views the embedded table, so that table must outlive
  // the shell.
  settings.serve_page_file = [assets](std::string_view path) { return serve_page_file(assets, path); };
  auto origins = context.permissions.own_origins();
  // The closure holds its own copy of the origins. An address counts as the page's own only when
  // its origin equals one of them exactly.
  settings.is_own_page = [origins](std::string_view uri) {
    auto origin = page_origin(uri);
    return origin && std::find(origins.begin(), origins.end(), *origin) != origins.end();
  };
  return settings;
}

}  // namespace corvane
